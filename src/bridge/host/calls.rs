// One method per line of bridge.def, with its parameters and result; the
// shims of bridge_generated.rs call them, catching their panics.

use super::failure::Fault;
use super::pending::PendingStream;
use super::store::{Slot, Store};
use super::{
    Delimiter, IterHandle, Kind, Spacing, SpanHandle, SpecKind, StreamHandle, TokenSpec,
    TreeHandle, TreeInfo, TreeRead, Utf8,
};
use proc_macro::{Group, Ident, Literal, Punct, Span, TokenStream, TokenTree};

/// A group of `stream_build` whose children are still coming.
struct OpenGroup {
    delimiter: proc_macro::Delimiter,
    span: Span,
    /// The trees made for it so far.
    children: Vec<TokenTree>,
    /// Children still to come.
    left: u32,
}

/// Puts `tree` in the innermost open group, or at the top, and closes each
/// group that completes, each closed group being in turn a child of the one
/// around it.
fn add(top: &mut PendingStream, open: &mut Vec<OpenGroup>, mut tree: TokenTree) {
    while let Some(parent) = innermost(open) {
        parent.children.push(tree);
        parent.left -= 1;
        if parent.left > 0 {
            return;
        }
        tree = match open.pop() {
            Some(done) => group(
                done.delimiter,
                done.span,
                done.children.into_iter().collect(),
            ),
            // The group just matched: never.
            None => return,
        };
    }
    top.push(tree);
}

/// One child of the innermost open group is in, added to it by hand: closes
/// the groups that complete, as `add` does.
fn child_done(top: &mut PendingStream, open: &mut Vec<OpenGroup>) {
    if let Some(parent) = innermost(open) {
        parent.left -= 1;
        if parent.left == 0 {
            if let Some(done) = open.pop() {
                let tree = group(
                    done.delimiter,
                    done.span,
                    done.children.into_iter().collect(),
                );
                add(top, open, tree);
            }
        }
    }
}

/// The innermost open group. Indexed, not `last_mut` or `get_mut`, whose
/// instances would be codegen units of their own in an incremental build.
fn innermost(open: &mut [OpenGroup]) -> Option<&mut OpenGroup> {
    match open.len() {
        0 => None,
        n => Some(&mut open[n - 1]),
    }
}

fn group(delimiter: proc_macro::Delimiter, span: Span, stream: TokenStream) -> TokenTree {
    let mut group = Group::new(delimiter, stream);
    group.set_span(span);
    TokenTree::Group(group)
}

fn tree_kind(tree: &TokenTree) -> &'static str {
    match tree {
        TokenTree::Group(_) => "a group",
        TokenTree::Ident(_) => "an identifier",
        TokenTree::Punct(_) => "a punct",
        TokenTree::Literal(_) => "a literal",
    }
}

impl TreeInfo {
    /// No tree: the answer at the end of an iterator. Written out: the
    /// bridge's types derive nothing, and a derived `Default` would be a
    /// call for each field in a build without optimisation.
    const NONE: TreeInfo = TreeInfo {
        tree: TreeHandle(0),
        kind: Kind(0),
        value: 0,
        spacing: Spacing(0),
    };
}

impl TreeRead {
    /// No tree: the answer at the end of an iterator, written out as
    /// TreeInfo::NONE is.
    const NONE: TreeRead = TreeRead {
        text: Utf8 {
            ptr: std::ptr::null(),
            len: 0,
        },
        kind: Kind(0),
        value: 0,
        spacing: Spacing(0),
        span: SpanHandle(0),
        contents: IterHandle(0),
    };
}

impl Store {
    pub(super) fn stream_new(&mut self) -> StreamHandle {
        self.put_stream(PendingStream::new())
    }

    pub(super) fn stream_drop(&mut self, owned_stream: StreamHandle) {
        self.free_stream(owned_stream);
    }

    pub(super) fn stream_into_iter(&mut self, owned_stream: StreamHandle) -> IterHandle {
        match self.take_stream(owned_stream) {
            Some(stream) => IterHandle(self.put(Slot::Iter(stream.finish().into_iter()))),
            None => IterHandle(0),
        }
    }

    pub(super) fn iter_next(&mut self, iter: IterHandle) -> TreeInfo {
        let tree = match self.iter(&iter) {
            Some(iter) => iter.next(),
            None => return TreeInfo::NONE,
        };
        let tree = match tree {
            Some(tree) => tree,
            None => {
                // At its end an iterator is spent: the core drops it no more.
                self.free_iter(iter);
                return TreeInfo::NONE;
            }
        };
        let (kind, value, spacing) = match &tree {
            TokenTree::Group(group) => (
                Kind::GROUP,
                Delimiter::from_proc_macro(group.delimiter()).0,
                Spacing::ALONE,
            ),
            TokenTree::Ident(_) => (Kind::IDENT, 0, Spacing::ALONE),
            TokenTree::Punct(punct) => (
                Kind::PUNCT,
                punct.as_char() as u32,
                Spacing::from_proc_macro(punct.spacing()).0,
            ),
            TokenTree::Literal(_) => (Kind::LITERAL, 0, Spacing::ALONE),
        };
        TreeInfo {
            tree: self.put_tree(tree),
            kind: Kind(kind),
            value,
            spacing: Spacing(spacing),
        }
    }

    pub(super) fn iter_read(&mut self, iter: IterHandle) -> TreeRead {
        let tree = match self.iter(&iter) {
            Some(iter) => iter.next(),
            None => return TreeRead::NONE,
        };
        let tree = match tree {
            Some(tree) => tree,
            None => {
                self.free_iter(iter);
                return TreeRead::NONE;
            }
        };
        let mut read = TreeRead::NONE;
        read.span = SpanHandle(self.put(Slot::Span(tree.span())));
        // The tree itself goes at the end of this call: a group's stream
        // lives on in the iterator over it.
        match tree {
            TokenTree::Group(group) => {
                read.kind = Kind(Kind::GROUP);
                read.value = Delimiter::from_proc_macro(group.delimiter()).0;
                read.contents = IterHandle(self.put(Slot::Iter(group.stream().into_iter())));
            }
            TokenTree::Ident(ident) => {
                read.kind = Kind(Kind::IDENT);
                read.text = self.lend_text(Ident::to_string(&ident));
            }
            TokenTree::Punct(punct) => {
                read.kind = Kind(Kind::PUNCT);
                read.value = punct.as_char() as u32;
                read.spacing = Spacing::from_proc_macro(punct.spacing());
            }
            TokenTree::Literal(literal) => {
                read.kind = Kind(Kind::LITERAL);
                read.text = self.lend_text(Literal::to_string(&literal));
            }
        }
        read
    }

    pub(super) fn iter_drop(&mut self, owned_iter: IterHandle) {
        self.free_iter(owned_iter);
    }

    pub(super) fn tree_span(&mut self, tree: TreeHandle) -> SpanHandle {
        let span = match self.tree(&tree) {
            Some(tree) => tree.span(),
            None => return SpanHandle(0),
        };
        SpanHandle(self.put(Slot::Span(span)))
    }

    /// An identifier's or a literal's text, kept until the macro call ends,
    /// its length in `*len`; null, `*len` untouched, on failure.
    ///
    /// # Safety
    /// `len` must be valid for writing a `usize`.
    pub(super) unsafe fn tree_text(&mut self, tree: TreeHandle, len: *mut usize) -> *const u8 {
        let text = match self.tree(&tree) {
            // Not `ident.to_string()`, which formats through `&mut Ident`.
            Some(TokenTree::Ident(ident)) => Ident::to_string(ident),
            Some(TokenTree::Literal(literal)) => Literal::to_string(literal),
            Some(other) => {
                let found = tree_kind(other);
                self.record
                    .keep(Fault::WrongTree(found, "an identifier or a literal"));
                return std::ptr::null();
            }
            None => return std::ptr::null(),
        };
        let text = self.lend_text(text);
        // SAFETY: as the caller promises, len may be written.
        unsafe { *len = text.len };
        text.ptr
    }

    pub(super) fn tree_drop(&mut self, owned_tree: TreeHandle) {
        self.free_tree(owned_tree);
    }

    pub(super) fn group_stream(&mut self, group: TreeHandle) -> StreamHandle {
        let stream = match self.tree(&group) {
            Some(TokenTree::Group(group)) => group.stream(),
            Some(other) => {
                let found = tree_kind(other);
                self.record.keep(Fault::WrongTree(found, "a group"));
                return StreamHandle(0);
            }
            None => return StreamHandle(0),
        };
        self.put_stream(PendingStream::from(stream))
    }

    pub(super) fn span_call_site(&mut self) -> SpanHandle {
        SpanHandle(self.put(Slot::Span(Span::call_site())))
    }

    /// # Safety
    /// `entries` must point at `count` readable entries (or `count` be 0),
    /// and the text of each be as `Store::text` asks, for the length of this
    /// call.
    pub(super) unsafe fn stream_build(
        &mut self,
        entries: *const TokenSpec,
        count: usize,
    ) -> StreamHandle {
        // SAFETY: as the caller promises.
        match unsafe { self.build(entries, count) } {
            Some(stream) => self.put_stream(stream),
            None => StreamHandle(0),
        }
    }

    /// The stream of `stream_build`, or None once a failure is kept.
    ///
    /// # Safety
    /// As for `stream_build`.
    unsafe fn build(&mut self, entries: *const TokenSpec, count: usize) -> Option<PendingStream> {
        // Not `&[][..]`: indexing a slice by `..` is more of std to compile.
        let entries: &[TokenSpec] = if count == 0 {
            &[]
        } else {
            // SAFETY: count is not 0, so as the caller promises, entries
            // points at count entries, which outlive this call.
            unsafe { std::slice::from_raw_parts(entries, count) }
        };
        let mut top = PendingStream::with_capacity(count);
        // The groups being filled, innermost last.
        let mut open: Vec<OpenGroup> = Vec::new();
        let mut call_site_span = None;
        // Indexed, for the iterator's functions a `for` loop would add.
        let mut index = 0;
        while index < count {
            let entry = &entries[index];
            index += 1;
            let span = if entry.span.0 != 0 {
                self.span(&entry.span)?
            } else if let Some(span) = call_site_span {
                span
            } else {
                // Asked of proc_macro once a call.
                let span = Span::call_site();
                call_site_span = Some(span);
                span
            };
            let tree = match entry.kind.0 {
                SpecKind::GROUP => {
                    let delimiter = match entry.delimiter.to_proc_macro() {
                        Some(delimiter) => delimiter,
                        None => {
                            self.record.keep(Fault::BadValue(entry.delimiter.0, "delimiter"));
                            return None;
                        }
                    };
                    if entry.size > 0 {
                        open.push(OpenGroup {
                            delimiter,
                            span,
                            children: Vec::with_capacity(entry.size as usize),
                            left: entry.size,
                        });
                        continue;
                    }
                    group(delimiter, span, TokenStream::new())
                }
                // SAFETY: the caller promises what text asks, for this call,
                // which is as long as the text is used.
                SpecKind::IDENT => match unsafe { self.text(&entry.text) } {
                    // Ident::new panics on text that is no identifier: the shim catches that.
                    Some(text) => TokenTree::Ident(Ident::new(text, span)),
                    None => return None,
                },
                SpecKind::PUNCT => {
                    let spacing = match entry.spacing.to_proc_macro() {
                        Some(spacing) => spacing,
                        None => {
                            self.record.keep(Fault::BadValue(entry.spacing.0, "spacing"));
                            return None;
                        }
                    };
                    // Every punct is ASCII, which needs no conversion of std's
                    // to a char. Punct::new panics on any other ASCII
                    // character: the shim catches that.
                    if entry.character > 0x7f {
                        self.record.keep(Fault::BadValue(entry.character, "character"));
                        return None;
                    }
                    let mut punct = Punct::new(entry.character as u8 as char, spacing);
                    punct.set_span(span);
                    TokenTree::Punct(punct)
                }
                // SAFETY: as for an identifier's text.
                SpecKind::LITERAL => match unsafe { self.text(&entry.text) } {
                    Some(text) => {
                        let mut literal = Literal::string(text);
                        literal.set_span(span);
                        TokenTree::Literal(literal)
                    }
                    None => return None,
                },
                // The entry gives its handle up: made anew, as the bridge's
                // types are moved, never copied, and the entry is lent.
                SpecKind::TREE => self.take_tree(TreeHandle(entry.tree.0))?,
                SpecKind::STREAM => {
                    let stream = match self.take_stream(StreamHandle(entry.stream.0)) {
                        Some(stream) => stream.finish(),
                        None => return None,
                    };
                    match innermost(&mut open) {
                        // In a group (attribute tokens) its trees are the group's.
                        Some(parent) => {
                            parent.children.extend(stream);
                            child_done(&mut top, &mut open);
                        }
                        // At the top a spliced stream is handed on whole, never walked.
                        None => top.append(stream),
                    }
                    continue;
                }
                _ => {
                    self.record.keep(Fault::BadValue(entry.kind.0, "kind of entry"));
                    return None;
                }
            };
            add(&mut top, &mut open, tree);
        }
        if !open.is_empty() {
            self.record.keep(Fault::Unclosed);
            return None;
        }
        Some(top)
    }
}

// proc_macro's tokens exist only while a macro runs, so these tests drive the
// table with what needs none of them: bad handles, bad values, and a panic
// from proc_macro itself. tests/gatewise-tests covers the rest.
#[cfg(test)]
mod tests {
    use super::super::failure::internal_error_message;
    use super::super::GatewiseHost;
    use super::*;

    /// Calls through the table.
    type Run<'a> = dyn Fn(&GatewiseHost) + 'a;

    /// An entry of `kind` whose other fields are zero.
    fn entry(kind: u32) -> TokenSpec {
        TokenSpec {
            kind: SpecKind(kind),
            delimiter: Delimiter(Delimiter::NONE),
            spacing: Spacing(Spacing::ALONE),
            character: 0,
            size: 0,
            span: SpanHandle(0),
            stream: StreamHandle(0),
            tree: TreeHandle(0),
            text: Utf8 {
                ptr: std::ptr::null(),
                len: 0,
            },
        }
    }

    /// The internal error of macro 3 (`since`) after `run` uses the table.
    fn error_after(run: &Run) -> String {
        let mut store = Store::new();
        let host = GatewiseHost::new(&mut store);
        run(&host);
        internal_error_message(3, store.record.first.take())
    }

    #[test]
    fn the_first_failure_names_the_macro_the_call_and_what_it_was_given() {
        let name = *b"x";
        // Every `unsafe` below calls the table of error_after's store, which
        // lives through the call, with pointers to locals that outlive it.
        let cases: [(&Run<'_>, &str); 10] = [
            (
                // SAFETY: as above.
                &|host| unsafe {
                    (host.stream_into_iter)(host.ctx, StreamHandle(0));
                    // Only the first failure is told.
                    (host.stream_drop)(host.ctx, StreamHandle(7));
                },
                "`stream_into_iter` was given a zero stream handle",
            ),
            (
                // SAFETY: as above.
                &|host| unsafe { (host.stream_drop)(host.ctx, StreamHandle(7)) },
                "`stream_drop` was given a stream handle it never gave out",
            ),
            (
                // SAFETY: as above.
                &|host| unsafe {
                    let stream = (host.stream_new)(host.ctx);
                    (host.stream_drop)(host.ctx, StreamHandle(stream.0));
                    (host.stream_into_iter)(host.ctx, stream);
                },
                "`stream_into_iter` was given a stale stream handle",
            ),
            (
                // SAFETY: as above.
                &|host| unsafe {
                    let stream = (host.stream_new)(host.ctx);
                    (host.tree_drop)(host.ctx, TreeHandle(stream.0));
                },
                "`tree_drop` was given a tree handle that holds a stream",
            ),
            (
                // SAFETY: as above.
                &|host| unsafe {
                    let info = (host.iter_next)(host.ctx, IterHandle(0));
                    assert!(info.tree.0 == 0);
                },
                "`iter_next` was given a zero iterator handle",
            ),
            (
                // SAFETY: as above.
                &|host| unsafe {
                    let stream = (host.stream_new)(host.ctx);
                    let iter = (host.stream_into_iter)(host.ctx, stream);
                    (host.iter_drop)(host.ctx, IterHandle(iter.0));
                    (host.iter_drop)(host.ctx, iter);
                },
                "`iter_drop` was given a stale iterator handle",
            ),
            (
                // The end of the stream frees the iterator.
                // SAFETY: as above.
                &|host| unsafe {
                    let stream = (host.stream_new)(host.ctx);
                    let iter = (host.stream_into_iter)(host.ctx, stream);
                    assert!((host.iter_read)(host.ctx, IterHandle(iter.0)).span.0 == 0);
                    assert!((host.iter_read)(host.ctx, iter).span.0 == 0);
                },
                "`iter_read` was given a stale iterator handle",
            ),
            (
                // SAFETY: as above.
                &|host| unsafe {
                    let stream = (host.stream_new)(host.ctx);
                    (host.iter_drop)(host.ctx, IterHandle(stream.0));
                },
                "`iter_drop` was given an iterator handle that holds a stream",
            ),
            (
                // SAFETY: as above; `name`, `entries` and `len` outlive the calls.
                &|host| unsafe {
                    let stream = (host.stream_new)(host.ctx);
                    let ident = || {
                        let mut ident = entry(SpecKind::IDENT);
                        ident.span = SpanHandle(stream.0);
                        ident.text = Utf8 {
                            ptr: name.as_ptr(),
                            len: 1,
                        };
                        ident
                    };
                    let entries = [ident(), ident()];
                    let built = (host.stream_build)(host.ctx, entries.as_ptr(), entries.len());
                    assert!(built.0 == 0);
                    // Null, the length untouched, on failure.
                    let mut len = 7;
                    assert!((host.tree_text)(host.ctx, TreeHandle(9), &mut len).is_null());
                    assert_eq!(len, 7);
                },
                "`stream_build` was given a span handle that holds a stream",
            ),
            (
                // Outside a macro proc_macro panics at its first call: the
                // shim catches it and answers 0.
                // SAFETY: as above.
                &|host| unsafe { assert!((host.span_call_site)(host.ctx).0 == 0) },
                "`span_call_site` panicked: procedural macro API is used outside of a procedural macro",
            ),
        ];
        for (run, expected) in cases {
            let message = error_after(run);
            let prefix = "gatewise: internal error in `since`: ";
            assert_eq!(message.strip_prefix(prefix), Some(expected), "{}", message);
        }
    }
}
