// The errors a fixture expects, written in the fixture itself, and their
// comparison with the errors the compiler gave:
//
//     //~ ERROR <message, exactly>
//     //~ SPAN <source text under the error's primary span, exactly>
//     <the line where that span starts>
//
// Each ERROR line is followed by its SPAN line. The pair belongs to the next
// line of the fixture that is not an annotation, and the error's primary span
// must start on that line. Several pairs may stand before one line. Errors are
// expected in the order written; every error the compiler gives must be
// expected and every expected error given, one for one.

use std::fmt;

#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Diagnostic {
    /// 1-based line where the primary span starts.
    pub line: usize,
    pub message: String,
    /// The source text under the primary span.
    pub span: String,
}

impl fmt::Display for Diagnostic {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(
            f,
            "line {}: {:?} at {:?}",
            self.line, self.message, self.span
        )
    }
}

const MARK: &str = "//~";

/// The expected errors of a fixture, in order.
pub fn expected(source: &str) -> Result<Vec<Diagnostic>, String> {
    let mut done = Vec::new();
    // Pairs waiting for the line they belong to; an ERROR waiting for its SPAN.
    let mut pending: Vec<(String, String)> = Vec::new();
    let mut message: Option<(usize, String)> = None;
    for (index, line) in source.lines().enumerate() {
        let number = index + 1;
        let text = line.trim_start();
        if !text.starts_with(MARK) {
            if let Some((at, _)) = message {
                return Err(format!("line {}: ERROR without a SPAN line after it", at));
            }
            done.extend(pending.drain(..).map(|(message, span)| Diagnostic {
                line: number,
                message,
                span,
            }));
            continue;
        }
        let rest = &text[MARK.len()..];
        if let Some(m) = rest.strip_prefix(" ERROR ") {
            if let Some((at, _)) = message {
                return Err(format!("line {}: ERROR without a SPAN line after it", at));
            }
            message = Some((number, m.to_string()));
        } else if let Some(span) = rest.strip_prefix(" SPAN ") {
            match message.take() {
                Some((_, m)) => pending.push((m, span.to_string())),
                None => {
                    return Err(format!(
                        "line {}: SPAN without an ERROR line before it",
                        number
                    ))
                }
            }
        } else {
            return Err(format!(
                "line {}: unknown annotation (write `//~ ERROR <message>` then `//~ SPAN <text>`)",
                number
            ));
        }
    }
    if message.is_some() || !pending.is_empty() {
        return Err("annotations at the end of the file belong to no line".to_string());
    }
    Ok(done)
}

/// The differences between the expected and the actual errors, as lines of a
/// diff (`- ` expected but not given, `+ ` given but not expected); empty when
/// they agree one for one and in order.
pub fn diff(expected: &[Diagnostic], actual: &[Diagnostic]) -> Vec<String> {
    // Longest common subsequence, so that one missing or extra error shows
    // as one line rather than as a shift of everything after it.
    let (n, m) = (expected.len(), actual.len());
    let mut common = vec![vec![0usize; m + 1]; n + 1];
    for i in (0..n).rev() {
        for j in (0..m).rev() {
            common[i][j] = if expected[i] == actual[j] {
                common[i + 1][j + 1] + 1
            } else {
                common[i + 1][j].max(common[i][j + 1])
            };
        }
    }
    let mut lines = Vec::new();
    let (mut i, mut j) = (0, 0);
    while i < n || j < m {
        if i < n && j < m && expected[i] == actual[j] {
            i += 1;
            j += 1;
        } else if j == m || (i < n && common[i + 1][j] >= common[i][j + 1]) {
            lines.push(format!("- expected {}", expected[i]));
            i += 1;
        } else {
            lines.push(format!("+ actual   {}", actual[j]));
            j += 1;
        }
    }
    lines
}

#[test]
fn reads_annotations() {
    let source = "\
//~ ERROR first
//~ SPAN a b
//~ ERROR second
//~ SPAN c
let x = a b c;
    //~ ERROR indented
    //~ SPAN  two spaces
y
";
    let found = expected(source).unwrap();
    let want = |line: usize, message: &str, span: &str| Diagnostic {
        line,
        message: message.to_string(),
        span: span.to_string(),
    };
    assert_eq!(
        found,
        vec![
            want(5, "first", "a b"),
            want(5, "second", "c"),
            want(8, "indented", " two spaces")
        ]
    );
    for bad in [
        "//~ ERROR x\nfn f() {}\n",
        "//~ SPAN x\nfn f() {}\n",
        "//~ ERROR x\n//~ ERROR y\n",
        "//~ NOTE x\nfn f() {}\n",
        "fn f() {}\n//~ ERROR x\n//~ SPAN y\n",
    ] {
        assert!(expected(bad).is_err(), "accepted {:?}", bad);
    }
}

#[test]
fn diff_shows_only_the_differences() {
    let d = |line: usize, message: &str| Diagnostic {
        line,
        message: message.to_string(),
        span: "s".to_string(),
    };
    let expected = [d(1, "a"), d(2, "b"), d(3, "c")];
    assert!(diff(&expected, &expected).is_empty());
    let extra = [d(1, "a"), d(2, "b"), d(2, "x"), d(3, "c")];
    assert_eq!(
        diff(&expected, &extra),
        vec![format!("+ actual   {}", d(2, "x"))]
    );
    let changed = [d(1, "a"), d(2, "B"), d(3, "c")];
    assert_eq!(
        diff(&expected, &changed),
        vec![
            format!("- expected {}", d(2, "b")),
            format!("+ actual   {}", d(2, "B"))
        ]
    );
    // The same errors in another order do not agree.
    let swapped = [d(1, "a"), d(3, "c"), d(2, "b")];
    assert_eq!(diff(&expected, &swapped).len(), 2);
}
