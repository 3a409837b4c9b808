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

    fn flush(&mut self) {
        if !self.trees.is_empty() {
            let trees = std::mem::take(&mut self.trees);
            self.parts.push(trees.into_iter().collect());
        }
    }

    pub(super) fn push(&mut self, tree: TokenTree) {
        self.trees.push(tree);
    }

    /// Appends `trees`, leaving it empty.
    pub(super) fn take_trees(&mut self, trees: &mut Vec<TokenTree>) {
        if self.trees.is_empty() {
            std::mem::swap(&mut self.trees, trees);
        } else {
            self.trees.append(trees);
        }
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
        let mut streams = Vec::with_capacity(self.parts.len() + 1);
        streams.push(self.head);
        streams.append(&mut self.parts);
        streams.into_iter().collect()
    }
}
