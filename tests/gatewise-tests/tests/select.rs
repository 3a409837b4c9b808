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
    let braced =
        gatewise::select! { since(1.0) => { len + 1 } _ => { compile_error!("arm not chosen") } };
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
type Wide =
    gatewise::select! { since(1.65535) => { compile_error!("arm not chosen") } _ => { u64 } };

#[test]
fn types_and_patterns() {
    let narrow: Narrow = 255;
    let wide: Wide = u64::MAX;
    assert_eq!((narrow, wide), (u8::MAX, u64::MAX));
    let vec: Vec<gatewise::select! { since(1.0) => { i16 } _ => { i32 } }> = vec![-1];
    assert_eq!(std::mem::size_of_val(&vec[0]), 2);
    assert!(matches!(3, gatewise::select! { since(1.0) => 3, _ => 4 }));
    assert!(matches!(
        Some(4),
        gatewise::select! { since(1.0) => Some(4 | 5), _ => None }
    ));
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

// Arm shapes as crates write them, each chosen and not chosen, read up to the
// next arm's `=>`: generic arguments, closures, qualified paths, casts,
// ranges, async blocks, struct literals, macro calls and comparisons.
mod shapes {
    use std::collections::{BTreeMap, HashMap};

    pub struct Pair<A, B> {
        pub a: A,
        pub b: B,
    }

    pub type Map = gatewise::select! { since(1.0) => HashMap<u8, u8>, _ => BTreeMap<u8, u8> };
    pub type Other = gatewise::select! { before(1.0) => HashMap<u8, u8>, _ => BTreeMap<u8, u8> };

    gatewise::select! {
        before(1.0) => fn item() -> Result<u8, ()> { Err(()) },
        _ => fn item() -> Result<u8, ()> { Ok(1) }
    }

    pub fn ret() -> gatewise::select! { since(1.0) => Result<u8, ()>, _ => Option<u8> } {
        Ok(1)
    }

    pub fn expressions(n: usize, a: u8, b: u8) -> Vec<usize> {
        let map = gatewise::select! { since(1.0) => HashMap::<u8, u8>::new(), _ => HashMap::new() };
        let add =
            gatewise::select! { before(1.0) => |a: u8, b: u8| a - b, _ => |a: u8, b: u8| a + b };
        let default =
            gatewise::select! { since(1.0) => <Vec<u8> as Default>::default(), _ => Vec::new() };
        let cast = gatewise::select! { since(1.0) => &[1u8, 2] as &[u8], _ => &[] as &[u8] };
        let range = gatewise::select! { before(1.0) => 0..n, _ => 1..n.max(1) };
        let pair =
            gatewise::select! { since(1.0) => Pair::<u8, u8> { a, b }, _ => Pair { a: b, b: a } };
        let less = gatewise::select! { since(1.0) => a < b, _ => a > b };
        let vec = gatewise::select! { since(1.0) => vec![n.max(1); 2], _ => vec![] };
        let some = gatewise::select! { since(1.0) => Some(n.saturating_sub(1)), _ => None };
        let size = gatewise::select! { since(1.0) => std::mem::size_of::<u64>(), _ => 0 };
        let block = gatewise::select! { since(1.0) => if n > 1 { n.min(3) } else { 0 }, _ => 0 };
        let matched = gatewise::select! { since(1.0) => match n { 0 => 0, _ => n.pow(2) }, _ => 0 };
        let fut = gatewise::select! { since(1.0) => async move { n }, _ => async move { 0 } };
        drop(fut);
        let mut v = vec![
            map.len(),
            add(a, b) as usize,
            default.len(),
            cast.len(),
            range.len(),
        ];
        v.extend([
            (pair.a + pair.b) as usize,
            less as usize,
            vec.len(),
            some.unwrap_or(9),
            size,
        ]);
        v.extend([block, matched]);
        // Statements: a call that gives nothing, and a place assigned to.
        gatewise::select! { since(1.0) => v.push(item().unwrap_or(0) as usize), _ => v.clear() }
        *gatewise::select! { since(1.0) => v.last_mut().unwrap(), _ => v.first_mut().unwrap() } +=
            100;
        v
    }

    // A closure takes its parameters' types from where it stands, and a
    // `let` keeps alive what its arm borrows, as written by hand.
    pub fn inferred_and_kept(words: &[&str]) -> (Vec<usize>, usize) {
        let lens = words
            .iter()
            .map(gatewise::select! { since(1.0) => |w| w.len(), _ => |w| w.chars().count() })
            .collect();
        let kept = gatewise::select! { since(1.0) => &String::from("kept"), _ => &String::new() };
        (lens, kept.len())
    }

    pub fn pattern(x: u8) -> bool {
        matches!(x, gatewise::select! { since(1.0) => 1..=3 | 7, _ => 0 })
            && matches!(
                Some(x),
                gatewise::select! { before(1.0) => None, _ => Some(1..=3) }
            )
    }
}

#[test]
fn arm_shapes_as_crates_write_them() {
    let map: shapes::Map = Default::default();
    let other: shapes::Other = Default::default();
    assert_eq!((map.len(), other.len()), (0, 0));
    assert_eq!(shapes::ret(), Ok(1));
    assert_eq!(
        shapes::expressions(4, 2, 3),
        [0, 5, 0, 2, 3, 5, 1, 2, 3, 8, 3, 16, 101]
    );
    assert!(shapes::pattern(2) && !shapes::pattern(5));
    assert_eq!(shapes::inferred_and_kept(&["ab", "c"]), (vec![2, 1], 4));
}
