// The slots the handles index, and the one lookup every call uses.

use super::failure::{Fault, Record};
use super::pending::PendingStream;
use super::{IterHandle, SpanHandle, StreamHandle, TreeHandle, Utf8};
use proc_macro::{token_stream, Span, TokenTree};

/// What a handle stands for: handles of every kind index one list, so a
/// handle of one kind that names a slot of another is caught.
pub(super) enum Slot {
    Free,
    Stream(PendingStream),
    Tree(TokenTree),
    Iter(token_stream::IntoIter),
    Span(Span),
    /// Text lent to the core, held until the macro call ends and never
    /// read; no handle names it. In a slot rather than a list of its own,
    /// one `Vec` type fewer to compile.
    #[allow(dead_code)]
    Text(String),
}

impl Slot {
    /// What it holds, as a failure names it.
    fn kind(&self) -> &'static str {
        match self {
            Slot::Free => "free slot",
            Slot::Stream(_) => "stream",
            Slot::Tree(_) => "tree",
            Slot::Iter(_) => "iterator",
            Slot::Span(_) => "span",
            Slot::Text(_) => "text",
        }
    }
}

/// The one lookup, for every kind of handle: in a method of the store, the
/// slot that handle number `$number` names answers `Some($found)` when it
/// matches `$pattern`; else the failure is kept and the answer is None. With
/// `take`, a slot of the variant named is freed and what it held answered;
/// with `free`, freed and what it held dropped where it lies.
/// A macro rather than a trait the kinds implement: unoptimised, as a
/// procedural macro runs in a debug build, each of a trait's methods is a call
/// on every lookup and a function of its own for every kind.
macro_rules! lookup {
    ($store:ident, $number:expr, $kind:literal, $pattern:pat => $found:expr) => {{
        let number: u32 = $number;
        let index = (number as usize).wrapping_sub(1);
        // Indexed as a slice, which is the compiler's own, not by `get_mut`,
        // one more std function to compile.
        let slots: &mut [Slot] = &mut $store.slots;
        let fault = if index < slots.len() {
            match &mut slots[index] {
                $pattern => return Some($found),
                other => misfit(number, $kind, Some(other)),
            }
        } else {
            misfit(number, $kind, None)
        };
        // The record, not the store: the slot matched is borrowed until the
        // method returns.
        $store.record.keep(fault);
        None
    }};
    (take $store:ident, $number:expr, $kind:literal, Slot::$variant:ident) => {
        lookup!($store, $number, $kind, slot @ Slot::$variant(_) => {
            match std::mem::replace(slot, Slot::Free) {
                Slot::$variant(held) => held,
                // The variant the arm matched: never.
                _ => return None,
            }
        })
    };
    (free $store:ident, $number:expr, $kind:literal, Slot::$variant:ident) => {
        lookup!($store, $number, $kind, slot @ Slot::$variant(_) => *slot = Slot::Free)
    };
}

/// Why handle number `handle` names no `kind`: `found` is the slot it names,
/// if any, which holds something else.
fn misfit(handle: u32, kind: &'static str, found: Option<&mut Slot>) -> Fault {
    match found {
        None if handle == 0 => Fault::Zero(kind),
        None => Fault::Unknown(kind),
        Some(Slot::Free) => Fault::Stale(kind),
        Some(other) => Fault::WrongKind(kind, other.kind()),
    }
}

pub struct Store {
    slots: Vec<Slot>,
    pub(super) record: Record,
}

impl Store {
    pub(super) fn new() -> Self {
        Store {
            // Enough for a typical call, so the list rarely grows.
            slots: Vec::with_capacity(32),
            record: Record::new(),
        }
    }

    /// The number of a new handle for `slot`. Not generic: the handle types
    /// wrap it where a call makes one.
    pub(super) fn put(&mut self, slot: Slot) -> u32 {
        self.slots.push(slot);
        self.slots.len() as u32
    }

    pub(super) fn put_stream(&mut self, stream: PendingStream) -> StreamHandle {
        StreamHandle(self.put(Slot::Stream(stream)))
    }

    pub(super) fn put_tree(&mut self, tree: TokenTree) -> TreeHandle {
        TreeHandle(self.put(Slot::Tree(tree)))
    }

    // What a handle stands for, left in its slot (the handle lent) or
    // (`take_`) taken out of it, which makes the handle stale (the handle
    // given up).

    pub(super) fn take_stream(&mut self, handle: StreamHandle) -> Option<PendingStream> {
        lookup!(take self, handle.0, "stream", Slot::Stream)
    }

    /// Drops the stream `handle` stands for, with no move out of its slot.
    pub(super) fn free_stream(&mut self, handle: StreamHandle) -> Option<()> {
        lookup!(free self, handle.0, "stream", Slot::Stream)
    }

    pub(super) fn tree(&mut self, handle: &TreeHandle) -> Option<&mut TokenTree> {
        lookup!(self, handle.0, "tree", Slot::Tree(tree) => tree)
    }

    pub(super) fn take_tree(&mut self, handle: TreeHandle) -> Option<TokenTree> {
        lookup!(take self, handle.0, "tree", Slot::Tree)
    }

    pub(super) fn free_tree(&mut self, handle: TreeHandle) -> Option<()> {
        lookup!(free self, handle.0, "tree", Slot::Tree)
    }

    pub(super) fn iter(&mut self, handle: &IterHandle) -> Option<&mut token_stream::IntoIter> {
        lookup!(self, handle.0, "iterator", Slot::Iter(iter) => iter)
    }

    pub(super) fn free_iter(&mut self, handle: IterHandle) -> Option<()> {
        lookup!(free self, handle.0, "iterator", Slot::Iter)
    }

    pub(super) fn span(&mut self, handle: &SpanHandle) -> Option<Span> {
        lookup!(self, handle.0, "span", Slot::Span(span) => *span)
    }

    /// Reads text the core passes, failing for text that is not UTF-8.
    ///
    /// # Safety
    /// `text.ptr` must point at `text.len` readable bytes that stay unchanged
    /// for `'a` (or `text.len` be 0).
    pub(super) unsafe fn text<'a>(&mut self, text: &Utf8) -> Option<&'a str> {
        // SAFETY: the caller's promise is the one as_str asks for.
        match unsafe { text.as_str() } {
            Some(text) => Some(text),
            None => {
                self.record.keep(Fault::BadText);
                None
            }
        }
    }

    /// Keeps `text` until the macro call ends, and answers where its bytes are.
    pub(super) fn lend_text(&mut self, text: String) -> Utf8 {
        let lent = Utf8 {
            ptr: text.as_ptr(),
            len: text.len(),
        };
        // Moving the String into its slot leaves its buffer where it is.
        self.put(Slot::Text(text));
        lent
    }
}

impl Utf8 {
    /// The text, or None if it is not UTF-8.
    ///
    /// # Safety
    /// `ptr` must point at `len` readable bytes that stay unchanged for `'a`
    /// (or `len` be 0, when `ptr` may be anything, null included).
    unsafe fn as_str<'a>(&self) -> Option<&'a str> {
        if self.len == 0 {
            return Some("");
        }
        // SAFETY: len is not 0, so as the caller promises, ptr points at len
        // bytes that live for 'a.
        let bytes = unsafe { std::slice::from_raw_parts(self.ptr, self.len) };
        std::str::from_utf8(bytes).ok()
    }
}
