/*
 * Turns fuzzer bytes into events, events into token streams, and token streams back into bytes.
 * Decoder::step reads one opcode with its operands from the Reader and appends to the arguments
 * or, after the split, to the item, keeping each stream balanced; build then walks such a list and
 * makes the tokens through a TestHost. The encoding half is the inverse of step: encode_stream
 * walks the trees, and the helpers pick opcodes from the same tables. A change to a table, an
 * opcode or an operand's length therefore has to be made on both sides, and bytes stored as seeds
 * change meaning with it.
 */
#include "format.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace gatewise::fuzz {

namespace {

using Kind = Event::Kind;

// The tables the opcodes index; see the top of fuzz_macros.cpp.
// The selector keywords as the core lists them, then Rust's own of an item.
constexpr std::string_view KEYWORDS[] = {
#define GATEWISE_KEYWORD(name) #name,
#include "expr/keywords.def"
#undef GATEWISE_KEYWORD
    "const", "fn", "async", "unsafe", "extern", "pub", "static", "mut"};
static_assert(std::size(KEYWORDS) == 16,
              "an opcode's low nibble indexes the keywords: with more selector keywords, drop Rust's");
// clang-format off
constexpr std::string_view NAMES[16] = {
    "_", "a", "b", "f", "x", "T", "crate", "self",
    "Self", "super", "struct", "impl", "compile_error", "allow", "cfg_attr", "true"};
constexpr char PUNCTS[16] = {',', '.', '-', '!', '#', '=', ':', ';', '+', '<', '>', '&', '|', '*', '/', '\''};
constexpr std::string_view ALL_PUNCTS = "=<>!~+-*/%^&|@.,;:#$?'";
constexpr std::string_view OPERATORS[8] = {"::", "->", "=>", "..", "..=", "...", "&&", "#!"};
constexpr std::string_view INTEGERS[16] = {
    "0", "1", "2", "01", "13", "31", "32", "34", "2025", "3000", "65535", "65536",
    "18446744073709551616", "0x1F", "1u16", "1_0"};
constexpr std::string_view OTHER_LITERALS[16] = {
    "1.34", "1.", "2.0", "1.34f32", "1.0e5", "1.65535", "0.5", "1.0",
    R"('c')", R"('\n')", R"(b'a')", R"('\u{1F600}')", R"(b"bytes")", R"(br"x")", R"(c"c")", R"('\'')"};
constexpr std::string_view STRINGS[8] = {
    R"("")", R"("x")", R"("1.34")", R"("2025-01-01")",
    R"(r"raw")", R"(r#"a"b"#)", R"("s"suffix)", R"("a\"b\\n")"};
// clang-format on
constexpr std::string_view SUFFIXES[8] = {"u8", "u16", "u32", "u64", "usize", "i32", "f32", "f64"};
// Letters and `_` may start a name; digits only follow.
constexpr std::string_view IDENT_CHARS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
// The 26 lower case letters, 26 capitals and the underscore, so index 52 is the last that may
// start a name. Moving a digit ahead of these in IDENT_CHARS would let a name begin with it.
constexpr size_t IDENT_START_CHARS = 53;

// Each operation fills the high nibble and leaves the low one zero, so that an operand can be
// joined with a plain OR and step can switch on byte & 0xF0.
constexpr uint8_t OPEN = 0x00, CLOSE = 0x10, KEYWORD = 0x20, NAME = 0x30, RAW_KEYWORD = 0x40,
                  IDENT_BYTES = 0x50, PUNCT_ALONE = 0x60, PUNCT_JOINT = 0x70, OPERATOR = 0x80,
                  PUNCT_BYTE = 0x90, INTEGER = 0xA0, OTHER_LITERAL = 0xB0, NUMBER = 0xC0, STRING = 0xD0,
                  REPEAT = 0xE0, SPLIT = 0xF0;
constexpr uint8_t DIGIT_UNDERSCORE = 0xF0;  // a digit byte at least this is `_`, unless first

// Event::mode holds a plain integer for both delimiters and spacings; build casts it back to
// Spacing.
constexpr uint32_t ALONE = static_cast<uint32_t>(Spacing::Alone);
constexpr uint32_t JOINT = static_cast<uint32_t>(Spacing::Joint);

bool may_be_raw(std::string_view name) {
  return name != "_" && name != "crate" && name != "self" && name != "super" && name != "Self";
}

// Linear search that gives the first match. The cast to uint8_t fits because the tables passed
// here have at most 16 entries, and callers OR the result into a low nibble or write it as a byte.
template <class Table>
std::optional<uint8_t> index_in(const Table& table, std::string_view text) {
  for (size_t i = 0; i < std::size(table); ++i)
    if (table[i] == text) return static_cast<uint8_t>(i);
  return std::nullopt;
}

[[noreturn]] void decoder_fault(const std::string& what) {
  std::fprintf(stderr, "fuzz decoder: %s\n", what.c_str());
  std::abort();
}

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // Asked only between opcodes. A program that ends inside an operation still finishes it with
  // zero operands: a lone 0x50 gives the identifier a, from length byte 0 and character byte 0.
  bool done() const { return pos_ >= bytes_.size(); }
  // Past the end, every byte reads as 0.
  uint8_t next() { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// One depth_ serves both streams because the split closes every group before in_item_ changes. An
// instance is good for one run, which moves the result out.
class Decoder {
 public:
  explicit Decoder(Limits limits) : limits_(limits) {}
  Decoded run(Reader& in) {
    while (!in.done()) step(in);
    close_all();
    return std::move(out_);
  }

 private:
  std::vector<Event>& events() { return in_item_ ? out_.item : out_.args; }
  // Both streams share one allowance, so long arguments leave less room for the item.
  bool full() const { return out_.args.size() + out_.item.size() >= limits_.events; }

  void add(Event event) {
    if (!full()) events().push_back(std::move(event));
  }
  void open(uint32_t delimiter) {
    // A refused open leaves depth_ alone, so a later close ends the enclosing group instead. With
    // a depth of 16 the 16th nested open is taken and the 17th is not.
    if (full() || depth_ >= limits_.depth) return;
    events().push_back({Kind::Open, delimiter, 0, {}});
    ++depth_;
  }
  // Ignores full() on purpose of balance: an open that was recorded must get its close even at the
  // limit. The total can thus pass limits_.events by at most limits_.depth, as when 128 events end
  // in 16 opens and 16 closes follow.
  void close() {
    if (depth_ == 0) return;
    events().push_back({Kind::Close, 0, 0, {}});
    --depth_;
  }
  void close_all() {
    while (depth_ > 0) close();
  }
  // An event once more, closing only what is open.
  void replay(const Event& event) {
    if (event.kind == Kind::Open) {
      open(event.mode);
    } else if (event.kind == Kind::Close) {
      close();
    } else {
      add(event);
    }
  }
  void ident(std::string_view name, bool raw) {
    // A raw request for a name that cannot be raw falls back to the plain identifier; otherwise
    // build would have to lex text such as r#self, which is no raw identifier.
    add({raw && may_be_raw(name) ? Kind::RawIdent : Kind::Ident, 0, 0, std::string(name)});
  }
  void punct(char ch, uint32_t spacing) { add({Kind::Punct, spacing, ch, {}}); }
  void literal(std::string_view text) { add({Kind::Literal, 0, 0, std::string(text)}); }

  static std::string digits(Reader& in) {
    // The bytes 02 01 F0 0D give 1_3: three characters, then 1, an underscore, and 13 % 10. An F0
    // in first place would read as 240 % 10, the digit 0, so the text never starts with an
    // underscore.
    size_t count = in.next() % 24 + 1;
    std::string out;
    for (size_t i = 0; i < count; ++i) {
      uint8_t byte = in.next();
      out += byte >= DIGIT_UNDERSCORE && i > 0 ? '_' : static_cast<char>('0' + byte % 10);
    }
    return out;
  }

  void step(Reader& in) {
    uint8_t byte = in.next();
    uint8_t low = byte & 0x0F;
    switch (byte & 0xF0) {
      case OPEN:
        open(low & 3);
        break;
      case CLOSE:
        // Closes past the outermost group do nothing, so any low nibble is valid at any depth.
        for (int i = 0; i <= low; ++i) close();
        break;
      case KEYWORD:
        ident(KEYWORDS[low], false);
        break;
      case NAME:
        ident(NAMES[low], false);
        break;
      case RAW_KEYWORD:
        ident(KEYWORDS[low], true);
        break;
      case IDENT_BYTES: {
        size_t length = in.next() % 32 + 1;
        std::string name;
        for (size_t i = 0; i < length; ++i) {
          uint8_t c = in.next();
          name += IDENT_CHARS[c % (i == 0 ? IDENT_START_CHARS : IDENT_CHARS.size())];
        }
        ident(name, (low & 1) != 0);
        break;
      }
      case PUNCT_ALONE:
      case PUNCT_JOINT:
        punct(PUNCTS[low], (byte & 0xF0) == PUNCT_JOINT ? JOINT : ALONE);
        break;
      case OPERATOR: {
        std::string_view op = OPERATORS[low & 7];
        // For ..= the byte 0x84 gives two Joint dots and an Alone equals sign; 0x8C makes the
        // equals sign Joint as well, so it can run into the next punct.
        for (size_t i = 0; i < op.size(); ++i)
          punct(op[i], i + 1 < op.size() || (low & 8) != 0 ? JOINT : ALONE);
        break;
      }
      case PUNCT_BYTE:
        punct(ALL_PUNCTS[in.next() % ALL_PUNCTS.size()], (low & 1) != 0 ? JOINT : ALONE);
        break;
      case INTEGER:
        literal(INTEGERS[low]);
        break;
      case OTHER_LITERAL:
        literal(OTHER_LITERALS[low]);
        break;
      case NUMBER: {
        // Operands are read in the order whole part, second part, suffix, which encode_number must
        // keep. C5 00 01 01 03 04 06 gives 1.34f32: form 1 with a suffix, the digits 1, the digits
        // 34, then SUFFIXES[6].
        std::string text = digits(in);
        uint8_t form = low & 3;
        if (form == 1) text += '.' + digits(in);
        if (form == 2) text += '.';
        if (form == 3) text += 'e' + digits(in);
        // After a trailing dot no suffix byte is read: 2.f32 would lex as several tokens, and
        // lex_one aborts on that.
        if ((low & 4) != 0 && form != 2) text += SUFFIXES[in.next() % 8];
        literal(text);
        break;
      }
      case STRING: {
        if (low < 8) {
          literal(STRINGS[low]);
          break;
        }
        size_t length = in.next() % 32;
        std::string value;
        // Masking to seven bits keeps the value ASCII, so it is valid UTF-8 whatever the input.
        // Quotes, backslashes and control characters may occur, since this is the value and not
        // source text.
        for (size_t i = 0; i < length; ++i) value += static_cast<char>(in.next() & 0x7F);
        add({Kind::String, 0, 0, std::move(value)});
        break;
      }
      case REPEAT: {
        const std::vector<Event>& made = events();
        size_t window = std::min<size_t>((low & 7) + 1, made.size());
        // E9 0F takes a window of 2 events and a count of (15 + 1) << 6 = 1024. The largest count
        // is 256 << 6 = 16384, which bounds the loop even when the replayed events add nothing.
        size_t count = (size_t{in.next()} + 1) << ((low & 8) != 0 ? 6 : 0);
        // A copy, because replay appends to the very vector that made refers to, and growth would
        // invalidate iterators into it.
        std::vector<Event> again(made.end() - static_cast<std::ptrdiff_t>(window), made.end());
        for (size_t i = 0; i < count && !full(); ++i)
          for (const Event& event : again) replay(event);
        break;
      }
      case SPLIT:
        if (!in_item_) {
          // Has to come before in_item_ is set: close() writes to the current stream, so the other
          // order would put the arguments' closes into the item.
          close_all();
          in_item_ = true;
        }
        break;
    }
  }

  Limits limits_;
  Decoded out_;
  bool in_item_ = false;
  // Groups open in the current stream, equal to its opens less its closes.
  size_t depth_ = 0;
};

// The one token `text` lexes to, which must be of kind `kind`.
TokenTree lex_one(testing::TestHost& host, const std::string& text, bridge::Kind kind) {
  testing::Lexed lexed = host.try_lex(text);
  if (!lexed.stream) decoder_fault("`" + text + "` does not lex");
  TokenStreamIter iter = std::move(*lexed.stream).into_iter();
  TokenTree tree = iter.next();
  bool right_kind = kind == bridge::Kind::Ident ? tree.ident() != nullptr : tree.literal() != nullptr;
  // The second next() must come back empty; without it, text that lexes as several tokens would
  // pass and lose all but the first.
  if (!right_kind || iter.next()) decoder_fault("`" + text + "` does not lex as one token of its kind");
  return tree;
}

// `count` spans of their own, under the texts t0, t1, ...
std::vector<Span> fresh_spans(testing::TestHost& host, size_t count) {
  std::string source;
  // The space keeps neighbours apart, so each name lexes as one identifier with its own span.
  // build indexes the result without a bounds check and relies on getting count of them.
  for (size_t i = 0; i < count; ++i) source += "t" + std::to_string(i) + " ";
  testing::Lexed lexed = host.try_lex(source);
  if (!lexed.stream) decoder_fault("the span source does not lex");
  std::vector<Span> spans;
  spans.reserve(count);
  TokenStreamIter iter = std::move(*lexed.stream).into_iter();
  while (TokenTree tree = iter.next()) spans.push_back(tree.span());
  return spans;
}

// Must name exactly the kinds for which build takes spans[next_span++]. A kind missing here would
// make build read past the end of the spans.
bool needs_span(const Event& event) {
  return event.kind == Kind::Open || event.kind == Kind::Ident || event.kind == Kind::Punct ||
         event.kind == Kind::String;
}

// --- Encoding ---------------------------------------------------------------

void push_digits(std::vector<uint8_t>& out, std::string_view digits) {
  // The length goes out less one, as Decoder::digits adds one back, so digits must hold 1 to 24
  // characters: 1_3 becomes 02 01 F0 03.
  out.push_back(static_cast<uint8_t>(digits.size() - 1));
  for (char c : digits) out.push_back(c == '_' ? DIGIT_UNDERSCORE : static_cast<uint8_t>(c - '0'));
}

// A run of 1 to 24 digits and `_`, starting with a digit, at the front of `text`.
std::optional<std::string_view> take_digits(std::string_view& text) {
  size_t n = 0;
  while (n < text.size() && ((text[n] >= '0' && text[n] <= '9') || (n > 0 && text[n] == '_'))) ++n;
  // A run that is too long is refused whole, with text left as it was, since cutting it would
  // encode another number.
  if (n == 0 || n > 24) return std::nullopt;
  std::string_view run = text.substr(0, n);
  text.remove_prefix(n);
  return run;
}

// Consumes text from the front and writes only once all of it is accounted for, so a refusal
// leaves out untouched and encode_tree can go on to try a string. For 1.85 it writes C1 00 01 01
// 08 05.
bool encode_number(std::string_view text, std::vector<uint8_t>& out) {
  std::optional<std::string_view> whole = take_digits(text);
  if (!whole) return false;
  uint8_t form = 0;
  std::optional<std::string_view> second;
  if (text.starts_with('.')) {
    text.remove_prefix(1);
    form = text.empty() ? 2 : 1;
    if (form == 1 && !(second = take_digits(text))) return false;
  } else if (text.starts_with('e')) {
    text.remove_prefix(1);
    form = 3;
    if (!(second = take_digits(text))) return false;
  }
  std::optional<uint8_t> suffix;
  // Whatever is left must be a known suffix, and nothing may follow a bare trailing dot, for which
  // the decoder reads no suffix.
  if (!text.empty() && (form == 2 || !(suffix = index_in(SUFFIXES, text)))) return false;
  out.push_back(static_cast<uint8_t>(NUMBER | form | (suffix ? 4 : 0)));
  push_digits(out, *whole);
  if (second) push_digits(out, *second);
  if (suffix) out.push_back(*suffix);
  return true;
}

// A plain string literal whose value Literal::string writes back as it is.
bool encode_plain_string(std::string_view text, std::vector<uint8_t>& out) {
  // At most 31 characters between the quotes: the decoder takes the length modulo 32, so 32 would
  // come back as an empty string.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"' || text.size() - 2 > 31) return false;
  std::string_view value = text.substr(1, text.size() - 2);
  // The decoder uses these bytes as the value, so source text that holds an escape would not mean
  // the same. Bytes from 0x80 up are refused whether char is signed (below 0x20) or unsigned
  // (above 0x7F).
  for (char c : value)
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  out.push_back(STRING | 8);
  out.push_back(static_cast<uint8_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  return true;
}

bool encode_ident(std::string_view text, std::vector<uint8_t>& out) {
  bool raw = text.starts_with("r#");
  std::string_view name = raw ? text.substr(2) : text;
  if (std::optional<uint8_t> keyword = index_in(KEYWORDS, name)) {
    out.push_back((raw ? RAW_KEYWORD : KEYWORD) | *keyword);
    return true;
  }
  // NAMES has no raw opcode, so a raw name outside KEYWORDS is spelled out: r#f becomes 51 00 05,
  // while plain f takes one byte.
  if (std::optional<uint8_t> other = raw ? std::nullopt : index_in(NAMES, name)) {
    out.push_back(NAME | *other);
    return true;
  }
  if (name.empty() || name.size() > 32) return false;
  out.push_back(IDENT_BYTES | (raw ? 1 : 0));
  out.push_back(static_cast<uint8_t>(name.size() - 1));
  for (size_t i = 0; i < name.size(); ++i) {
    size_t at = IDENT_CHARS.find(name[i]);
    // The bytes pushed so far stay in out; encode drops the whole vector when any token fails.
    if (at == std::string_view::npos || (i == 0 && at >= IDENT_START_CHARS)) return false;
    out.push_back(static_cast<uint8_t>(at));
  }
  return true;
}

// Expects a tree that is present and no group, as encode_stream sees to: what is neither
// identifier nor punct is taken for a literal without a check.
bool encode_tree(const TokenTree& tree, std::vector<uint8_t>& out) {
  if (const Ident* ident = tree.ident()) return encode_ident(testing::view(ident->text()), out);
  if (const Punct* punct = tree.punct()) {
    auto ch = static_cast<char>(punct->as_char());
    bool joint = punct->spacing() == Spacing::Joint;
    // PUNCTS comes first because it costs one byte; the rest take two, as a Joint question mark
    // does with 91 14.
    if (const char* common = std::find(std::begin(PUNCTS), std::end(PUNCTS), ch);
        common != std::end(PUNCTS)) {
      out.push_back((joint ? PUNCT_JOINT : PUNCT_ALONE) | static_cast<uint8_t>(common - std::begin(PUNCTS)));
      return true;
    }
    size_t at = ALL_PUNCTS.find(ch);
    if (at == std::string_view::npos) return false;
    out.push_back(PUNCT_BYTE | (joint ? 1 : 0));
    out.push_back(static_cast<uint8_t>(at));
    return true;
  }
  std::string_view text = testing::view(tree.literal()->text());
  // The tables are tried first because they are shorter and because forms such as 0x1F, characters
  // and byte strings have no other encoding.
  if (std::optional<uint8_t> at = index_in(INTEGERS, text)) {
    out.push_back(INTEGER | *at);
  } else if (std::optional<uint8_t> other = index_in(OTHER_LITERALS, text)) {
    out.push_back(OTHER_LITERAL | *other);
  } else if (std::optional<uint8_t> string = index_in(STRINGS, text)) {
    out.push_back(STRING | *string);
  } else {
    return encode_number(text, out) || encode_plain_string(text, out);
  }
  return true;
}

bool encode_stream(TokenStream stream, std::vector<uint8_t>& out, std::string& why) {
  // A stack of iterators in place of recursion, so nesting in the source does not use up the call
  // stack. The top entry is the group being read, and its parent resumes where it stopped.
  std::vector<TokenStreamIter> stack;
  stack.push_back(std::move(stream).into_iter());
  while (!stack.empty()) {
    TokenTree tree = stack.back().next();
    if (!tree) {
      stack.pop_back();
      // Only a finished inner group writes a close; the outermost iterator stands for the stream
      // itself, which has no open.
      if (!stack.empty()) out.push_back(CLOSE);
      continue;
    }
    if (const Group* group = tree.group()) {
      out.push_back(OPEN | static_cast<uint8_t>(group->delimiter()));
      stack.push_back(group->stream().into_iter());
      continue;
    }
    if (!encode_tree(tree, out)) {
      // Printing consumes the tree, which is fine only because the walk ends here.
      why = "no encoding for the token `" + testing::print(std::move(tree)) + "`";
      return false;
    }
  }
  return true;
}

}  // namespace

Decoded decode(std::span<const uint8_t> bytes, Limits limits) {
  Reader reader(bytes);
  return Decoder(limits).run(reader);
}

TokenStream build(testing::TestHost& host, const std::vector<Event>& events) {
  // Counted beforehand so that one lexing gives every span; next_span then hands them out in event
  // order.
  std::vector<Span> spans =
      fresh_spans(host, static_cast<size_t>(std::count_if(events.begin(), events.end(), needs_span)));
  size_t next_span = 0;
  // As the core builds its output, so the input takes the path macros run.
  TokenStreamBuilder out;
  size_t open = 0;
  for (const Event& event : events) {
    switch (event.kind) {
      case Kind::Open:
        out.open(static_cast<Delimiter>(event.mode), spans[next_span++]);
        ++open;
        break;
      case Kind::Close:
        // Events from decode are balanced, so this and the check after the loop guard lists put
        // together by other means.
        if (open == 0) decoder_fault("a close without its open");
        out.close();
        --open;
        break;
      case Kind::Ident:
        out.ident(testing::as_str(event.text), spans[next_span++]);
        break;
      case Kind::RawIdent:
        out.tree(lex_one(host, "r#" + event.text, bridge::Kind::Ident));
        break;
      case Kind::Punct:
        out.punct(event.ch, static_cast<Spacing>(event.mode), spans[next_span++]);
        break;
      case Kind::Literal:
        out.tree(lex_one(host, event.text, bridge::Kind::Literal));
        break;
      case Kind::String:
        out.literal_string(testing::as_str(event.text), spans[next_span++]);
        break;
    }
  }
  if (open != 0) decoder_fault("an open without its close");
  return std::move(out).build();
}

uint8_t keyword(std::string_view name) {
  std::optional<uint8_t> at = index_in(KEYWORDS, name);
  if (!at) decoder_fault("no keyword `" + std::string(name) + "`");
  // A whole opcode byte that takes no operands, such as 0x29 for fn: KEYWORD with index 9.
  return KEYWORD | *at;
}

// Limits are not applied here: a stream of more than 128 events encodes in full, but decodes cut
// short under the default limits.
std::optional<std::vector<uint8_t>> encode(TokenStream args, TokenStream item, std::string& why) {
  std::vector<uint8_t> out;
  if (!encode_stream(std::move(args), out, why)) return std::nullopt;
  // Written even when the item is empty. Each group has been closed by now, so the decoder's split
  // adds no closes.
  out.push_back(SPLIT);
  if (!encode_stream(std::move(item), out, why)) return std::nullopt;
  return out;
}

}  // namespace gatewise::fuzz
