use proc_macro::{TokenStream, TokenTree};

/// A stream as the core builds it: trees pushed and whole streams spliced in,
/// made into one proc_macro stream only when it is read or handed on. Every
/// change to a proc_macro stream is a call into the compiler, so an output
/// costs one such call per run of pushed trees rather than one per tree.
pub(super) struct PendingStream {
    /// The stream it started from; an empty one holds nothing.
    head: TokenStream,
    /// Streams spliced in after `head`, each after the trees pushed before it.
    parts: Vec<TokenStream>,
    /// Trees pushed since the last part.
    trees: Vec<TokenTree>,
}

// This crate is built without optimisation in a user's debug build, as every
// procedural macro is, so the code below keeps to plain loops and matches: at
// that level each iterator adapter and closure is a call of its own.
impl PendingStream {
    pub(super) fn new() -> Self {
        PendingStream::from(TokenStream::new())
    }

    pub(super) fn from(stream: TokenStream) -> Self {
        PendingStream {
            head: stream,
            parts: Vec::new(),
            trees: Vec::new(),
        }
    }

    /// An empty stream with room for `trees` pushed trees.
    pub(super) fn with_capacity(trees: usize) -> Self {
        PendingStream {
            head: TokenStream::new(),
            parts: Vec::new(),
            trees: Vec::with_capacity(trees),
        }
    }

    fn flush(&mut self) {
        if !self.trees.is_empty() {
            let trees = std::mem::take(&mut self.trees);
            self.parts.push(trees.into_iter().collect());
        }
    }

    pub(super) fn push(&mut self, tree: TokenTree) {
        self.trees.push(tree);
    }

    pub(super) fn append(&mut self, stream: TokenStream) {
        self.flush();
        self.parts.push(stream);
    }

    pub(super) fn finish(mut self) -> TokenStream {
        if self.parts.is_empty() {
            if self.trees.is_empty() {
                return self.head;
            }
            if self.head.is_empty() {
                return self.trees.into_iter().collect();
            }
        }
        self.flush();
        self.head.extend(self.parts);
        self.head
    }
}
