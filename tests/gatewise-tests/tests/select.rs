// `gatewise::select!` in each position a macro can stand in, against the
// compiler that runs these tests: every choice is worked out from that
// compiler's `rustc -vV`. An arm that must not be chosen holds code that would
// not compile.

use gatewise_tests::{check, compiler, Case, Compiler};

/// `(selector) => expected, ...` becomes the cases `(text, chosen, expected)`,
/// where `chosen` is whether `select!` took the arm of that selector.
macro_rules! selectors {
    ($( ($($selector:tt)*) => $expected:expr ),* $(,)?) => {
        vec![$( (
            stringify!($($selector)*),
            gatewise::select! { $($selector)* => true, _ => false },
            $expected,
        ) ),*]
    };
}

// Selectors at, above and below this compiler's own release and date.
include!(concat!(env!("OUT_DIR"), "/current_compiler.rs"));

#[test]
fn selectors_on_this_compiler() {
    check("selectors in select!", &current_compiler_cases(&compiler()));
}

// Items.
gatewise::select! {
    since(1.0) => { fn item() -> u8 { 1 } }
    _ => { fn item() -> u8 { compile_error!("arm not chosen") } }
}
gatewise::select! {
    since(1.65535) => { compile_error!("arm not chosen"); }
    _ => {
        struct Fallback;
        impl Fallback {
            const VALUE: u8 = 2;
        }
    }
}

#[test]
fn items() {
    assert_eq!(item(), 1);
    assert_eq!(Fallback::VALUE, 2);
}

// The first arm that holds, whatever holds after it.
fn channel() -> &'static str {
    gatewise::select! {
        beta => "beta",
        nightly => "nightly",
        since(1.0) => "stable",
        _ => compile_error!("arm not chosen"),
    }
}

#[test]
fn first_arm_that_holds() {
    let c = compiler();
    let expected = if c.beta() {
        "beta"
    } else if c.nightly() {
        "nightly"
    } else {
        "stable"
    };
    assert_eq!(channel(), expected, "{}", c);
    let fallback = gatewise::select! { any() => 1, all(stable, beta) => 2, _ => 3 };
    assert_eq!(fallback, 3);
    let only = gatewise::select! { _ => { 4 } };
    assert_eq!(only, 4);
}

#[test]
fn statements_whose_bindings_are_visible_after() {
    let o = Some(5);
    gatewise::select! {
        before(1.0) => { compile_error!("arm not chosen"); }
        since(1.0) => {
            let x = match o { Some(x) => x, None => return };
            let doubled = x * 2;
        },
        _ => { compile_error!("arm not chosen"); }
    }
    assert_eq!((x, doubled), (5, 10));

    let mut v = Vec::new();
    gatewise::select! { since(1.0) => v.push(1), _ => compile_error!("arm not chosen") }
    gatewise::select! { since(1.0) => v.push(2), _ => compile_error!("arm not chosen") };
    assert_eq!(v, [1, 2]);
}

const SQUARE: u32 = gatewise::select! { since(1.0) => 7u32.pow(2), _ => 0 };

#[test]
fn expressions() {
    let len = 5usize;
    let half = gatewise::select! {
        since(1.0) => len.pow(2) / 5,
        _ => compile_error!("arm not chosen"),
    };
    assert_eq!(half, 5);
    assert_eq!(SQUARE, 49);
    let braced = gatewise::select! { since(1.0) => { len + 1 } _ => { compile_error!("arm not chosen") } };
    assert_eq!(braced, 6);
    // An arm that calls no method is a place as written.
    let mut both = (vec![1], vec![2]);
    gatewise::select! { since(1.0) => both.0, _ => both.1 }.push(3);
    assert_eq!(both, (vec![1, 3], vec![2]));
    // Its result and precedence as one expression.
    assert_eq!(2 * gatewise::select! { since(1.0) => 1 + 2, _ => 0 }, 6);
    assert_eq!(
        gatewise::select! { since(1.0) => "a,b".split(',').count(), _ => 0 },
        2
    );
    match gatewise::select! { since(1.0) => Some(1), _ => None } {
        Some(1) => {}
        other => panic!("{:?}", other),
    }
}

type Narrow = gatewise::select! { since(1.0) => u8, _ => compile_error!("arm not chosen") };
type Wide = gatewise::select! { since(1.65535) => { compile_error!("arm not chosen") } _ => { u64 } };

#[test]
fn types_and_patterns() {
    let narrow: Narrow = 255;
    let wide: Wide = u64::MAX;
    assert_eq!((narrow, wide), (u8::MAX, u64::MAX));
    let vec: Vec<gatewise::select! { since(1.0) => { i16 } _ => { i32 } }> = vec![-1];
    assert_eq!(std::mem::size_of_val(&vec[0]), 2);
    assert!(matches!(3, gatewise::select! { since(1.0) => 3, _ => 4 }));
    assert!(matches!(Some(4), gatewise::select! { since(1.0) => Some(4 | 5), _ => None }));
}

// Arms and selectors passed on by `macro_rules!`: `$e:expr` and `$m:meta`
// come in invisible groups, one tree each, so the commas of a closure stay
// in its arm.
macro_rules! pick {
    ($m:meta => $a:expr, $b:expr) => {
        gatewise::select! { $m => $a, _ => $b }
    };
}

#[test]
fn arms_from_macro_fragments() {
    let add = pick!(since(1.0) => |a: u32, b: u32| a + b, |_: u32, _: u32| 0);
    assert_eq!(add(1, 2), 3);
    let later = pick!(since(1.65535) => "later", "now");
    assert_eq!(later, "now");
}
