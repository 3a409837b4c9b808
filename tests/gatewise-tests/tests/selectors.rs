// The eight selector attributes keep or drop the item under them. A kept item
// is proven by using it; a dropped one by a second definition of the same name
// (both kept would not compile) or by a body that would not compile.

use gatewise_tests::compiler;

// Pairs under complementary selectors: exactly one definition must survive.
#[gatewise::stable]
fn on_stable() -> bool {
    true
}
#[gatewise::not(stable)]
fn on_stable() -> bool {
    false
}

#[gatewise::beta]
fn on_beta() -> bool {
    true
}
#[gatewise::any(stable, nightly)]
fn on_beta() -> bool {
    false
}

#[gatewise::nightly]
fn on_nightly() -> bool {
    true
}
#[gatewise::all(not(nightly))]
fn on_nightly() -> bool {
    false
}

// `#[stable()]` is the bare `stable`.
#[gatewise::stable()]
fn on_stable_empty_parens() -> bool {
    true
}
#[gatewise::not(stable)]
fn on_stable_empty_parens() -> bool {
    false
}

// `Option::is_some_and` is 1.70: kept on an older compiler, this would fail.
#[gatewise::since(1.70)]
fn since_1_70() -> bool {
    Some(70).is_some_and(|minor| minor == 70)
}
#[gatewise::before(1.70)]
fn since_1_70() -> bool {
    false
}

#[gatewise::all(since(1.63), before(1.70))]
fn window() -> &'static str {
    "1.63 to 1.69"
}
#[gatewise::any(before(1.63), since(1.70))]
fn window() -> &'static str {
    "elsewhere"
}

#[test]
fn complementary_pairs_keep_exactly_one() {
    let c = compiler();
    assert_eq!(on_stable(), c.stable(), "{}", c);
    assert_eq!(on_beta(), c.beta(), "{}", c);
    assert_eq!(on_nightly(), c.nightly(), "{}", c);
    assert_eq!(on_stable_empty_parens(), c.stable(), "{}", c);
    assert_eq!(since_1_70(), c.since(70, None), "{}", c);
    let in_window = c.since(63, None) && !c.since(70, None);
    assert_eq!(
        window(),
        if in_window {
            "1.63 to 1.69"
        } else {
            "elsewhere"
        },
        "{}",
        c
    );
}

// Always kept, on every compiler: one per attribute that takes arguments.
#[gatewise::since(1.0)]
fn kept_since() -> u8 {
    1
}
#[gatewise::before(1.65535)]
fn kept_before() -> u8 {
    2
}
#[gatewise::not(any())]
fn kept_not() -> u8 {
    3
}
#[gatewise::any(stable, beta, nightly)]
fn kept_any() -> u8 {
    4
}
#[gatewise::all(since(1.0), all())]
fn kept_all() -> u8 {
    5
}

#[test]
fn true_selectors_keep_the_item() {
    let kept = [
        kept_since(),
        kept_before(),
        kept_not(),
        kept_any(),
        kept_all(),
    ];
    assert_eq!(kept, [1, 2, 3, 4, 5]);
}

// Always dropped: each clashes with the plain definition after it.
#[gatewise::since(1.65535)]
fn dropped_since() {}
fn dropped_since() {}

#[gatewise::before(1.0)]
fn dropped_before() {}
fn dropped_before() {}

#[gatewise::not(all())]
fn dropped_not() {}
fn dropped_not() {}

#[gatewise::any(any(), before(1.0))]
fn dropped_any() {}
fn dropped_any() {}

#[gatewise::all(stable, beta)]
fn dropped_all() {}
fn dropped_all() {}

// A dropped item is not compiled at all, nor are its attributes.
#[gatewise::any(any())]
#[derive(Clone, Copy)]
struct NotEmitted(u8, [u8; "not a length"]);

#[gatewise::all(stable, nightly)]
fn not_emitted() -> u8 {
    "not a u8"
}

#[test]
fn false_selectors_drop_the_item() {
    dropped_since();
    dropped_before();
    dropped_not();
    dropped_any();
    dropped_all();
}

// The item comes through whole: its doc comments and later attributes, and
// any kind of item.
#[gatewise::since(1.0)]
/// Documented, and derived after the selector.
#[derive(Debug, Clone, PartialEq)]
#[allow(dead_code)]
struct Kept(u8);

#[gatewise::since(1.0)]
mod kept_module {
    pub fn inside() -> u8 {
        6
    }
}

#[gatewise::since(1.0)]
use kept_module::inside as reexported;

#[gatewise::since(1.0)]
trait Answer {
    fn answer(&self) -> u8;
}

#[gatewise::since(1.0)]
impl Answer for Kept {
    fn answer(&self) -> u8 {
        self.0
    }
}

#[gatewise::since(1.0)]
const KEPT_CONST: u8 = 7;

#[gatewise::since(1.0)]
static KEPT_STATIC: u8 = 8;

#[gatewise::since(1.0)]
enum KeptEnum {
    Only = 9,
}

struct Methods;

impl Methods {
    #[gatewise::since(1.0)]
    fn kept() -> u8 {
        10
    }
    #[gatewise::any(any())]
    fn kept() -> u8 {
        0
    }
}

#[test]
fn kept_items_are_whole() {
    let kept = Kept(5);
    assert_eq!(kept.clone(), Kept(5));
    assert_eq!(format!("{:?}", kept), "Kept(5)");
    assert_eq!(kept.answer(), 5);
    assert_eq!(reexported(), 6);
    assert_eq!(KEPT_CONST + KEPT_STATIC, 15);
    assert_eq!(KeptEnum::Only as u8, 9);
    assert_eq!(Methods::kept(), 10);
}

// Selectors and items handed on by `macro_rules!`.
macro_rules! gated_item {
    ($m:meta, $i:item) => {
        #[gatewise::any($m)]
        $i
    };
}
macro_rules! gated_tokens {
    ($($t:tt)*) => {
        #[gatewise::not(any())]
        $($t)*
    };
}
macro_rules! gated_vis {
    ($v:vis $name:ident) => {
        #[gatewise::since(1.0)]
        $v fn $name() -> u8 {
            11
        }
    };
}

gated_item!(
    since(1.0),
    fn from_item() -> u8 {
        12
    }
);
gated_item!(
    before(1.0),
    fn from_item() -> u8 {
        0
    }
);
gated_tokens! {
    fn from_tokens() -> u8 {
        13
    }
}
gated_vis!(pub(crate) from_vis);

#[test]
fn items_from_macro_fragments() {
    assert_eq!((from_item(), from_tokens(), from_vis()), (12, 13, 11));
}
