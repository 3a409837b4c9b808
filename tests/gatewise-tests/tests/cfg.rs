// `gatewise::cfg!` against the compiler that runs these tests: every answer is
// worked out from that compiler's `rustc -vV`, never written down for one.

use gatewise_tests::{check, compiler, Case, Compiler};

/// `(selector) => expected, ...` becomes the cases `(text, cfg!(selector),
/// expected)`; the selector reaches `cfg!` token by token.
macro_rules! selectors {
    ($( ($($selector:tt)*) => $expected:expr ),* $(,)?) => {
        vec![$( (stringify!($($selector)*), gatewise::cfg!($($selector)*), $expected) ),*]
    };
}

// Selectors at, above and below this compiler's own release and date.
include!(concat!(env!("OUT_DIR"), "/current_compiler.rs"));

#[test]
fn selectors_on_this_compiler() {
    let c = compiler();
    check("selectors", &current_compiler_cases(&c));
}

#[test]
fn channels_releases_and_dates() {
    let c = compiler();
    check(
        "selectors",
        &selectors![
            (stable) => c.stable(),
            (beta) => c.beta(),
            (nightly) => c.nightly(),
            (since(1.63)) => c.since(63, None),
            (since(1.64)) => c.since(64, None),
            (since(1.63.0)) => c.since(63, Some(0)),
            (since(1.63.65535)) => c.since(63, Some(65535)),
            (since(1.0)) => true,
            (since(1.65535)) => false,
            (before(1.63)) => !c.since(63, None),
            (before(1.64)) => !c.since(64, None),
            (before(1.70.1)) => !c.since(70, Some(1)),
            (since(1.64,)) => c.since(64, None),
            (since(1.063)) => c.since(63, None),
            (stable(1.63)) => c.is_stable(63, None),
            (stable(1.63.0)) => c.is_stable(63, Some(0)),
            (stable(1.0)) => c.is_stable(0, None),
            (stable(1.65535)) => c.is_stable(65535, None),
            (stable(1.034)) => c.is_stable(34, None),
            (nightly(2025-01-01)) => c.is_nightly_of(2025, 1, 1),
            (nightly(2025-1-1)) => c.is_nightly_of(2025, 1, 1),
            (nightly(0-1-1)) => c.is_nightly_of(0, 1, 1),
            (nightly(2025-00-00)) => c.is_nightly_of(2025, 0, 0),
            (nightly(2025-02-31)) => c.is_nightly_of(2025, 2, 31),
            (nightly(2999-12-31,)) => c.is_nightly_of(2999, 12, 31),
            (since(2016-01-01)) => c.since_date(2016, 1, 1),
            (since(2999-12-31)) => c.since_date(2999, 12, 31),
            (since(2025 - 02 - 25)) => c.since_date(2025, 2, 25),
            (before(2016-01-01)) => !c.since_date(2016, 1, 1),
            (before(2999-12-31)) => !c.since_date(2999, 12, 31),
        ],
    );
}

#[test]
fn combinators() {
    let c = compiler();
    check(
        "selectors",
        &selectors![
            (not(stable)) => !c.stable(),
            (not(nightly,)) => !c.nightly(),
            (not(not(stable))) => c.stable(),
            (any()) => false,
            (all()) => true,
            (any(stable)) => c.stable(),
            (any(stable,)) => c.stable(),
            (any(stable, beta)) => c.stable() || c.beta(),
            (any(stable, beta, nightly)) => true,
            (all(stable, beta)) => false,
            (all(not(stable), not(beta))) => c.nightly(),
            (all(since(1.63), before(1.70),)) => c.since(63, None) && !c.since(70, None),
            (all(since(1.31), before(1.34))) => false,
            (any(all(), any())) => true,
            (all(any(stable, nightly), since(1.64))) => !c.beta() && c.since(64, None),
            (not(any(since(2016-01-01), beta))) => !(c.since_date(2016, 1, 1) || c.beta()),
        ],
    );
}

// `cfg!` stands for the identifier `true` or `false` wherever one can go.
const ON_STABLE: bool = gatewise::cfg!(stable);
static SINCE_1_64: bool = gatewise::cfg!(since(1.64));
const ONE_IF_NIGHTLY: [u8; gatewise::cfg!(nightly) as usize] =
    [7; gatewise::cfg!(nightly) as usize];

#[test]
fn in_constants_and_expressions() {
    let c = compiler();
    assert_eq!(ON_STABLE, c.stable());
    assert_eq!(SINCE_1_64, c.since(64, None));
    assert_eq!(ONE_IF_NIGHTLY.len(), c.nightly() as usize);

    let channel = if gatewise::cfg!(stable) {
        "stable"
    } else if gatewise::cfg!(beta) {
        "beta"
    } else {
        "nightly"
    };
    let expected = if c.stable() {
        "stable"
    } else if c.beta() {
        "beta"
    } else {
        "nightly"
    };
    assert_eq!(channel, expected);
    assert_eq!(!gatewise::cfg!(before(1.64)), c.since(64, None));
    let delimiters = [
        gatewise::cfg!(any()),
        gatewise::cfg![all()],
        gatewise::cfg! {since(1.0)},
    ];
    assert_eq!(delimiters, [false, true, true]);
    let mut loops = 0;
    while gatewise::cfg!(nightly) && loops < 3 {
        loops += 1;
    }
    assert_eq!(loops, if c.nightly() { 3 } else { 0 });
}

// Selectors and pieces of them passed on by `macro_rules!`. Fragments such as
// `$e:expr` reach the macro inside invisible groups, `$t:tt` as they are.
macro_rules! via_expr {
    ($e:expr) => {
        gatewise::cfg!($e)
    };
}
macro_rules! via_meta {
    ($m:meta) => {
        gatewise::cfg!($m)
    };
}
macro_rules! via_tt {
    ($t:tt) => {
        gatewise::cfg!($t)
    };
}
macro_rules! via_ident {
    ($k:ident) => {
        gatewise::cfg!($k(1.64))
    };
}
macro_rules! since_expr {
    ($v:expr) => {
        gatewise::cfg!(since($v))
    };
}
macro_rules! since_literal {
    ($v:literal) => {
        gatewise::cfg!(since($v))
    };
}
macro_rules! since_tt {
    ($v:tt) => {
        gatewise::cfg!(since($v))
    };
}
macro_rules! not_of_expr {
    ($e:expr) => {
        via_expr!(not($e))
    };
}
macro_rules! any_of {
    ($($e:expr),*) => {
        gatewise::cfg!(any($($e),*))
    };
}
macro_rules! all_of_meta {
    ($($m:meta),*) => {
        gatewise::cfg!(all($($m,)*))
    };
}

fn fragment_cases(c: &Compiler) -> Vec<Case> {
    vec![
        ("$e:expr stable", via_expr!(stable), c.stable()),
        (
            "$e:expr since(1.64)",
            via_expr!(since(1.64)),
            c.since(64, None),
        ),
        (
            "$e:expr any(beta, nightly)",
            via_expr!(any(beta, nightly)),
            c.beta() || c.nightly(),
        ),
        ("$m:meta nightly", via_meta!(nightly), c.nightly()),
        (
            "$m:meta before(1.64)",
            via_meta!(before(1.64)),
            !c.since(64, None),
        ),
        (
            "$m:meta not(since(2016-01-01))",
            via_meta!(not(since(2016 - 01 - 01))),
            !c.since_date(2016, 1, 1),
        ),
        ("$t:tt beta", via_tt!(beta), c.beta()),
        ("$k:ident since", via_ident!(since), c.since(64, None)),
        ("$k:ident before", via_ident!(before), !c.since(64, None)),
        ("since($v:expr 1.64)", since_expr!(1.64), c.since(64, None)),
        (
            "since($v:expr 2016-01-01)",
            since_expr!(2016 - 01 - 01),
            c.since_date(2016, 1, 1),
        ),
        (
            "since($v:literal 1.63)",
            since_literal!(1.63),
            c.since(63, None),
        ),
        ("since($v:tt 1.64)", since_tt!(1.64), c.since(64, None)),
        (
            "not($e) of $e:expr stable",
            not_of_expr!(stable),
            !c.stable(),
        ),
        (
            "not($e) of $e:expr not(nightly)",
            not_of_expr!(not(nightly)),
            c.nightly(),
        ),
        (
            "any($e, ...) stable, beta",
            any_of!(stable, beta),
            c.stable() || c.beta(),
        ),
        ("any($e, ...) empty", any_of!(), false),
        (
            "all($m, ...) since(1.0), not(beta)",
            all_of_meta!(since(1.0), not(beta)),
            !c.beta(),
        ),
        ("all($m, ...) empty", all_of_meta!(), true),
    ]
}

#[test]
fn selectors_from_macro_fragments() {
    check("selectors from fragments", &fragment_cases(&compiler()));
}
