//! Prints what gatewise knows of the compiler that built it, and which of the
//! gated items below were kept.

/// The channel, from four exclusive selectors.
fn channel() -> &'static str {
    #[gatewise::stable]
    const CHANNEL: &str = "stable";
    #[gatewise::beta]
    const CHANNEL: &str = "beta";
    // A nightly without a date (a development build) counts as newer than
    // every dated nightly, so only it is past the last date a selector takes.
    #[gatewise::all(nightly, since(2999-12-31))]
    const CHANNEL: &str = "nightly without a date (a development build)";
    #[gatewise::all(nightly, before(2999-12-31))]
    const CHANNEL: &str = "nightly";
    CHANNEL
}

/// The release, found by asking `since` about each minor version in turn.
fn minor_release() -> u32 {
    macro_rules! newest {
        ($($minor:literal => $version:literal),* $(,)?) => {{
            let mut newest = 0;
            $(
                if gatewise::cfg!(since($version)) {
                    newest = $minor;
                }
            )*
            newest
        }};
    }
    newest!(
        60 => 1.60, 61 => 1.61, 62 => 1.62, 63 => 1.63, 64 => 1.64, 65 => 1.65, 66 => 1.66,
        67 => 1.67, 68 => 1.68, 69 => 1.69, 70 => 1.70, 71 => 1.71, 72 => 1.72, 73 => 1.73,
        74 => 1.74, 75 => 1.75, 76 => 1.76, 77 => 1.77, 78 => 1.78, 79 => 1.79, 80 => 1.80,
        81 => 1.81, 82 => 1.82, 83 => 1.83, 84 => 1.84, 85 => 1.85, 86 => 1.86, 87 => 1.87,
        88 => 1.88, 89 => 1.89, 90 => 1.90, 91 => 1.91, 92 => 1.92, 93 => 1.93, 94 => 1.94,
        95 => 1.95, 96 => 1.96, 97 => 1.97, 98 => 1.98, 99 => 1.99, 100 => 1.100,
    )
}

#[gatewise::since(1.65)]
fn let_else() -> &'static str {
    let Some(word) = Some("let-else (1.65)") else { unreachable!() };
    word
}

#[gatewise::before(1.65)]
fn let_else() -> &'static str {
    "match instead of let-else (before 1.65)"
}

#[gatewise::any(stable, beta)]
fn pre_release() -> bool {
    false
}

#[gatewise::not(any(stable, beta))]
fn pre_release() -> bool {
    true
}

/// `const` only where the compiler allows it in a `const fn`.
#[gatewise::attr(since(1.61), const)]
fn doubled(x: u32) -> u32 {
    x * 2
}

#[gatewise::attr(since(1.0), repr(packed(2)))]
#[allow(dead_code)]
struct Packed(u16, u32);

/// Half of `len`, rounded up: by the newer method where the compiler has it.
fn half_rounded_up(len: usize) -> usize {
    gatewise::select! {
        since(1.73) => len.div_ceil(2),
        _ => (len + 1) / 2,
    }
}

const HALF_BY: &str = gatewise::select! {
    since(1.73) => "usize::div_ceil (1.73)",
    _ => "arithmetic (before 1.73)",
};

/// A `let` chosen in the middle of a function, visible after the macro.
fn first_word(text: &str) -> &str {
    gatewise::select! {
        since(1.65) => { let Some(word) = text.split_whitespace().next() else { return "" }; }
        _ => { let word = match text.split_whitespace().next() { Some(word) => word, None => return "" }; }
    }
    word
}

#[gatewise::nightly]
fn nightly_only() -> Option<&'static str> {
    Some("the nightly-only item")
}

#[gatewise::not(nightly)]
fn nightly_only() -> Option<&'static str> {
    None
}

fn main() {
    println!("compiler: 1.{} {}", minor_release(), channel());
    println!("cfg!(stable) = {}", gatewise::cfg!(stable));
    println!("cfg!(beta) = {}", gatewise::cfg!(beta));
    println!("cfg!(nightly) = {}", gatewise::cfg!(nightly));
    println!("cfg!(since(1.63)) = {}", gatewise::cfg!(since(1.63)));
    println!("cfg!(since(1.80)) = {}", gatewise::cfg!(since(1.80)));
    println!("kept: {}", let_else());
    println!("pre-release compiler: {}", pre_release());
    println!("size of the packed struct: {} bytes", std::mem::size_of::<Packed>());
    println!("doubled(21) = {}", doubled(21));
    println!("select!: half of 7 is {}, by {}", half_rounded_up(7), HALF_BY);
    println!("select!: first word of \"chosen arms\" is {:?}", first_word("chosen arms"));
    match nightly_only() {
        Some(item) => println!("kept: {}", item),
        None => println!("dropped: the nightly-only item"),
    }
}
