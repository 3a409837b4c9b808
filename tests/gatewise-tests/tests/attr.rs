// `#[gatewise::attr(selector, attributes)]` adds the attributes when the
// selector holds, and `#[gatewise::attr(selector, const)]` makes a function a
// `const fn`. Each effect is proven by something that only compiles, or only
// gives its answer, with it.

// The layout structs are only measured, never built or read.
#![allow(dead_code)]

use gatewise_tests::compiler;
use std::future::Future;
use std::mem::size_of;

#[gatewise::attr(since(1.0), repr(packed(2)))]
struct Six(i16, i32);

#[gatewise::attr(since(1.65535), repr(packed(2)))]
struct EightSince(i16, i32);

#[gatewise::attr(any(), repr(packed(2)))]
struct EightAny(i16, i32);

#[gatewise::attr(stable, repr(packed(2)))]
struct PackedOnStable(i16, i32);

#[gatewise::attr(nightly, repr(packed(2)))]
struct PackedOnNightly(i16, i32);

#[gatewise::attr(before(1.70), repr(packed(2)))]
struct PackedBefore170(i16, i32);

#[test]
fn attribute_only_when_the_selector_holds() {
    let c = compiler();
    let packed = |yes: bool| if yes { 6 } else { 8 };
    assert_eq!(size_of::<Six>(), 6);
    assert_eq!(size_of::<EightSince>(), 8);
    assert_eq!(size_of::<EightAny>(), 8);
    assert_eq!(size_of::<PackedOnStable>(), packed(c.stable()), "{}", c);
    assert_eq!(size_of::<PackedOnNightly>(), packed(c.nightly()), "{}", c);
    assert_eq!(
        size_of::<PackedBefore170>(),
        packed(!c.since(70, None)),
        "{}",
        c
    );
}

#[gatewise::attr(since(1.0), derive(Debug), derive(Clone))]
struct TwoAttributes(u8);

#[gatewise::attr(all(), derive(Debug, Clone, Copy, PartialEq), repr(C))]
struct TrailingComma(u8);

// Not derived: the manual impl would clash with a derived one.
#[gatewise::attr(any(), derive(Clone))]
struct ManualClone(u8);

impl Clone for ManualClone {
    fn clone(&self) -> Self {
        ManualClone(self.0 + 1)
    }
}

// `cfg` is an attribute like any other: added, it removes the item.
#[gatewise::attr(since(1.0), cfg(any()))]
fn removed_by_cfg() {}
fn removed_by_cfg() {}

#[gatewise::attr(since(1.65535), cfg(any()))]
fn kept_without_cfg() -> u8 {
    3
}

// Other attributes of the item stay, before and after.
/// Documented.
#[derive(Debug)]
#[gatewise::attr(since(1.0), derive(Clone))]
#[derive(PartialEq)]
struct Surrounded(u8);

#[test]
fn several_attributes_and_the_item_around_them() {
    let two = TwoAttributes(1);
    assert_eq!(format!("{:?}", two.clone()), "TwoAttributes(1)");
    let copy = TrailingComma(2);
    let copied = copy;
    assert_eq!(copy, copied);
    assert_eq!(ManualClone(1).clone().0, 2);
    removed_by_cfg();
    assert_eq!(kept_without_cfg(), 3);
    assert_eq!(Surrounded(4).clone(), Surrounded(4));
}

// Attributes and items passed on by `macro_rules!`.
macro_rules! packed_with {
    ($m:meta) => {
        #[gatewise::attr(since(1.0), $m)]
        struct FromMeta(i16, i32);
    };
}
packed_with!(repr(packed(2)));

macro_rules! attr_on_item {
    ($i:item) => {
        #[gatewise::attr(since(1.0), repr(packed(2)))]
        $i
    };
}
attr_on_item!(
    struct FromItem(i16, i32);
);

macro_rules! condition_from {
    ($e:expr) => {
        #[gatewise::attr($e, repr(packed(2)))]
        struct FromCondition(i16, i32);
    };
}
condition_from!(any(since(1.0)));

#[test]
fn attributes_from_macro_fragments() {
    assert_eq!(size_of::<FromMeta>(), 6);
    assert_eq!(size_of::<FromItem>(), 6);
    assert_eq!(size_of::<FromCondition>(), 6);
}

// `const`: each function below is called in a constant, which only compiles
// when it became a `const fn`.
#[gatewise::attr(since(1.0), const)]
fn double(x: u32) -> u32 {
    x * 2
}

#[gatewise::attr(since(1.0), const)]
pub fn public() -> u8 {
    1
}

#[gatewise::attr(since(1.0), const)]
pub(crate) fn crate_visible() -> u8 {
    2
}

#[gatewise::attr(since(1.0), const)]
unsafe fn not_safe() -> u8 {
    3
}

#[gatewise::attr(since(1.0), const)]
/// # Safety
/// Always safe: `unsafe` and the ABI only show where `const` goes.
pub unsafe extern "C" fn c_abi() -> u8 {
    4
}

#[gatewise::attr(since(1.0), const)]
/// Documented, with an attribute between the doc comment and `fn`.
#[inline]
pub fn documented() -> u8 {
    5
}

#[gatewise::attr(since(1.0), const)]
fn generic<T: Copy>(value: T) -> T {
    value
}

struct Point(u8);

impl Point {
    #[gatewise::attr(since(1.0), const)]
    fn new(x: u8) -> Point {
        Point(x)
    }
}

macro_rules! const_with_vis {
    ($v:vis $name:ident) => {
        #[gatewise::attr(since(1.0), const)]
        $v fn $name() -> u8 {
            6
        }
    };
}
const_with_vis!(pub(crate) from_vis);

macro_rules! const_item {
    ($i:item) => {
        #[gatewise::attr(since(1.0), const)]
        $i
    };
}
const_item!(
    fn from_item() -> u8 {
        7
    }
);

macro_rules! const_tokens {
    ($($t:tt)*) => {
        #[gatewise::attr(all(), const)]
        $($t)*
    };
}
const_tokens! {
    pub(crate) unsafe fn from_tokens() -> u8 {
        8
    }
}

const DOUBLED: u32 = double(21);
const CALLED: [u8; 9] = [
    public(),
    crate_visible(),
    unsafe { not_safe() },
    unsafe { c_abi() },
    documented(),
    from_vis(),
    from_item(),
    unsafe { from_tokens() },
    generic(9),
];
const POINT: Point = Point::new(10);

#[test]
fn const_fn_usable_in_constants() {
    assert_eq!(DOUBLED, 42);
    assert_eq!(CALLED, [1, 2, 3, 4, 5, 6, 7, 8, 9]);
    assert_eq!(POINT.0, 10);
}

// A false condition leaves the item alone: it need not even be a function,
// and an `async fn` stays an `async fn`.
#[gatewise::attr(any(), const)]
struct NotAFunction;

#[gatewise::attr(before(1.0), const)]
async fn still_async() -> u8 {
    11
}

fn is_future<F: Future<Output = u8>>(_: &F) -> bool {
    true
}

#[test]
fn false_condition_leaves_the_item() {
    let _ = NotAFunction;
    assert!(is_future(&still_async()));
}

// A function that can only be `const` on newer compilers: `&mut` in a
// `const fn` is 1.83.
#[gatewise::attr(since(1.83), const)]
fn bump(x: &mut u32) {
    *x += 1;
}

#[gatewise::since(1.83)]
const BUMPED: u32 = {
    let mut value = 1;
    bump(&mut value);
    value
};
#[gatewise::before(1.83)]
const BUMPED: u32 = 2;

#[test]
fn const_only_where_the_compiler_allows() {
    let mut value = 1;
    bump(&mut value);
    assert_eq!((value, BUMPED), (2, 2));
    assert_eq!(gatewise::cfg!(since(1.83)), compiler().since(83, None));
}
