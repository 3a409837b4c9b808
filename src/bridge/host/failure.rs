// What went wrong between the core and proc_macro, and the text of the
// internal error that tells it.

use super::MACRO_NAMES;
use std::any::Any;

/// What went wrong in a host call.
pub(super) enum Fault {
    /// A handle of the kind named that is 0.
    Zero(&'static str),
    /// A handle of the kind named that is beyond any the store gave out.
    Unknown(&'static str),
    /// A handle of the kind named that was given back already.
    Stale(&'static str),
    /// A handle of the first kind named that stands for the second.
    WrongKind(&'static str, &'static str),
    /// A tree of the first kind named where the second belongs.
    WrongTree(&'static str, &'static str),
    /// A number that is no value of the type named.
    BadValue(u32, &'static str),
    BadText,
    /// A group of stream_build with fewer children than its size.
    Unclosed,
    /// The panic's message, if it has one.
    Panic(Option<String>),
    /// The core gave back no stream.
    NoStream,
}

/// The first fault of a macro call and the host call it happened in; `None`
/// for the core's result, after every call.
pub(super) struct Failure {
    pub(super) call: Option<&'static str>,
    pub(super) fault: Fault,
}

/// The host call running and the first failure of a macro call; a part of
/// the store of its own, so that a failure can be kept while a slot is
/// borrowed.
pub(super) struct Record {
    /// The host call running; `None` once the core is done.
    pub(super) call: Option<&'static str>,
    pub(super) first: Option<Failure>,
}

impl Record {
    pub(super) fn new() -> Self {
        Record {
            call: None,
            first: None,
        }
    }

    /// Keeps `fault` if it is the first.
    pub(super) fn keep(&mut self, fault: Fault) {
        if self.first.is_none() {
            self.first = Some(Failure {
                call: self.call,
                fault,
            });
        }
    }
}

/// The text of the internal error of macro number `macro_index`.
pub(super) fn internal_error_message(macro_index: u32, failure: Option<Failure>) -> String {
    let mut message = String::from("gatewise: internal error");
    // Indexed, not `get`: each std function is more for every build to compile.
    let index = macro_index as usize;
    if index < MACRO_NAMES.len() {
        message += " in `";
        message += MACRO_NAMES[index];
        message += "`";
    }
    if let Some(failure) = failure {
        message += ": ";
        message += &failure.describe();
    }
    message
}

/// "a " or "an ", as `noun` begins ("an iterator").
fn article(noun: &str) -> &'static str {
    // A slice pattern rather than `.first()`, one function less to compile.
    match noun.as_bytes() {
        [b'a' | b'e' | b'i' | b'o' | b'u', ..] => "an ",
        _ => "a ",
    }
}

/// The words in order, as one text. In place of `format!`, whose every use is
/// code of its own in a build without optimisation.
fn words(parts: &[&str]) -> String {
    let mut text = String::new();
    // Indexed, for the iterator's functions a `for` loop would add.
    let mut i = 0;
    while i < parts.len() {
        text.push_str(parts[i]);
        i += 1;
    }
    text
}

/// `value` in decimal digits. By hand: `to_string` is all of std's
/// formatting to compile, for a number in a message that should never show.
fn decimal(mut value: u32) -> String {
    let mut digits = [0u8; 10];
    let mut start = digits.len();
    loop {
        start -= 1;
        digits[start] = b'0' + (value % 10) as u8;
        value /= 10;
        if value == 0 {
            break;
        }
    }
    let mut text = String::new();
    while start < digits.len() {
        text.push(digits[start] as char);
        start += 1;
    }
    text
}

impl Failure {
    fn describe(&self) -> String {
        let number;
        let given = match &self.fault {
            Fault::Zero(kind) => words(&["a zero ", kind, " handle"]),
            Fault::Unknown(kind) => words(&[article(kind), kind, " handle it never gave out"]),
            Fault::Stale(kind) => words(&["a stale ", kind, " handle"]),
            Fault::WrongKind(kind, found) => words(&[
                article(kind),
                kind,
                " handle that holds ",
                article(found),
                found,
            ]),
            Fault::WrongTree(found, wanted) => words(&[found, " where ", wanted, " belongs"]),
            Fault::BadValue(value, what) => {
                number = decimal(*value);
                words(&[&number, " as a ", what])
            }
            Fault::BadText => String::from("text that is not UTF-8"),
            Fault::Unclosed => String::from("a group with fewer children than its size"),
            Fault::NoStream => String::from("no stream"),
            Fault::Panic(message) => {
                let call = self.call.unwrap_or("the core");
                return match message {
                    Some(message) => words(&["`", call, "` panicked: ", message]),
                    None => words(&["`", call, "` panicked"]),
                };
            }
        };
        match self.call {
            Some(call) => words(&["`", call, "` was given ", &given]),
            None => words(&["the core gave back ", &given]),
        }
    }
}

/// The message of a panic's payload when it is text, as the payload of
/// `panic!` is.
pub(super) fn panic_message(payload: &(dyn Any + Send)) -> Option<String> {
    if let Some(message) = payload.downcast_ref::<&str>() {
        return Some(String::from(*message));
    }
    payload.downcast_ref::<String>().cloned()
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn the_core_giving_back_no_stream_is_told_too() {
        let failure = |fault| Some(Failure { call: None, fault });
        let cases = [
            (
                9,
                failure(Fault::NoStream),
                "gatewise: internal error in `cfg`: the core gave back no stream",
            ),
            (
                0,
                failure(Fault::Stale("stream")),
                "gatewise: internal error in `stable`: the core gave back a stale stream handle",
            ),
            (99, None, "gatewise: internal error"),
            (
                3,
                failure(Fault::BadValue(4_294_967_295, "spacing")),
                "gatewise: internal error in `since`: the core gave back 4294967295 as a spacing",
            ),
            (
                3,
                failure(Fault::BadValue(0, "delimiter")),
                "gatewise: internal error in `since`: the core gave back 0 as a delimiter",
            ),
        ];
        for (index, failure, expected) in cases {
            assert_eq!(internal_error_message(index, failure), expected);
        }
    }
}
