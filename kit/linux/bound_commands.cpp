/*
 * Decides from plain text whether a key binding starts `pelorin` with a given option. words() cuts
 * a command line into shell-like words and runsPelorin() searches them, calling itself for words
 * that are command lines themselves. SwayConfigBinds() first joins continued lines, then walks
 * them in order, remembering whether it is inside a binding block, and hands each binding to
 * bindingRuns(), which peels off flags and key before the search. JsonStringMember() stands apart:
 * it makes one forward pass over a JSON text to pull out one string.
 */
#include "kit/linux/bound_commands.h"

#include <cstdint>
#include <vector>

namespace kit::linuxos {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A shell's words: blanks split, quotes group, a backslash escapes outside
// single quotes; `;`, `&`, `|` and sway's `,` end a command and are words of
// their own. Nothing for a quote left open: the shell would refuse it.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  // Kept apart from word being empty, so that a quoted empty argument ('') still counts as a word.
  bool inWord = false;
  char quote = 0;
  auto end = [&] {
    if (inWord) out.push_back(word);
    word.clear();
    inWord = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote == '"' && i + 1 < text.size()) {
        word += text[++i];
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
      inWord = true;
    } else if (isBlank(c)) {
      end();
    } else if (c == ';' || c == '&' || c == '|' || c == ',') {
      end();
      // One word per character: `a && b` becomes a, &, &, b, which separates the commands just as
      // a single & would.
      out.emplace_back(1, c);
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quote) return {};
  end();
  return out;
}

// Compares only what follows the last slash: /usr/bin/pelorin matches, pelorin-old does not.
bool namesPelorin(const std::string &word) {
  const std::size_t slash = word.rfind('/');
  return (slash == std::string::npos ? word : word.substr(slash + 1)) == "pelorin";
}

bool isSeparator(const std::string &word) { return word == ";" || word == "&" || word == "|" || word == ","; }

// Tries each word as the program, not just the first, so `exec pelorin --show` and `env A=1
// pelorin --show` both match. The option must be a whole word before the next separator: `pelorin;
// other --show` does not count.
bool runsPelorin(std::string_view command, std::string_view option, int depth) {
  // Bounds the recursion: the outer command line and four levels nested in it are searched,
  // anything deeper counts as not running it.
  if (depth > 4) return false;
  const std::vector<std::string> w = words(command);
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (namesPelorin(w[i])) {
      for (std::size_t k = i + 1; k < w.size() && !isSeparator(w[k]); ++k) {
        if (w[k] == option) return true;
      }
    }
    // A word that is a command line of its own (`sh -c '...'`).
    if (w[i].find(' ') != std::string::npos && runsPelorin(w[i], option, depth + 1)) return true;
  }
  return false;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The first word of `line` and the rest after it.
std::string_view firstWord(std::string_view line, std::string_view &rest) {
  std::size_t n = 0;
  while (n < line.size() && !isBlank(line[n])) ++n;
  // Callers pass the same view as line and rest. line is a copy, so overwriting rest here leaves
  // it intact for the return below.
  rest = trim(line.substr(n));
  return line.substr(0, n);
}

// After `bindsym`/`bindcode`: its flags, its key, then the command.
bool bindingRuns(std::string_view afterKeyword, std::string_view option) {
  std::string_view rest = afterKeyword;
  std::string_view word = firstWord(rest, rest);
  while (word.size() > 2 && word.substr(0, 2) == "--") word = firstWord(rest, rest);
  // After the flags, word holds the key and rest the command: `--release Mod4+p exec pelorin
  // --show` leaves Mod4+p and `exec pelorin --show`. A key without a command, or flags alone,
  // binds nothing.
  return !word.empty() && !rest.empty() && runsPelorin(rest, option, 0);
}

// Appends a code point as one to four bytes, six bits in each continuation byte: 0xE9 becomes C3
// A9.
void appendUtf8(std::string &out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A small JSON reader: enough to walk over any value and read strings.
class Json {
public:
  explicit Json(std::string_view text) : t_(text) {}

  // Reads forward from i_ and never rewinds, so one Json object serves one lookup. Values of other
  // keys are skipped whole, which keeps names inside nested objects from matching. Reading stops
  // at the match, so what follows it is not checked.
  std::optional<std::string> member(std::string_view name) {
    blanks();
    if (!take('{')) return std::nullopt;
    blanks();
    if (take('}')) return std::nullopt;
    while (true) {
      blanks();
      auto key = string();
      blanks();
      if (!key || !take(':')) return std::nullopt;
      blanks();
      // A matching key whose value is not a string is passed over, and a later duplicate can still
      // match.
      if (*key == name && peek() == '"') return string();
      if (!skipValue(0)) return std::nullopt;
      blanks();
      if (take(',')) continue;
      return std::nullopt; // `}` or broken: not there
    }
  }

private:
  // Yields NUL at the end of the text, which equals none of the characters tested for, so callers
  // need no bounds check of their own.
  char peek() const { return i_ < t_.size() ? t_[i_] : '\0'; }
  bool take(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  void blanks() {
    while (i_ < t_.size() && isBlank(t_[i_])) ++i_;
  }
  bool hex4(std::uint32_t &v) {
    // One check covers all four digits read below.
    if (i_ + 4 > t_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = t_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }
  std::optional<std::string> string() {
    if (!take('"')) return std::nullopt;
    std::string out;
    while (i_ < t_.size()) {
      const char c = t_[i_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= t_.size()) return std::nullopt;
      const char e = t_[i_++];
      switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t cp = 0;
        if (!hex4(cp)) return std::nullopt;
        if (cp >= 0xD800 && cp < 0xDC00 && i_ + 1 < t_.size() && t_[i_] == '\\' && t_[i_ + 1] == 'u') {
          i_ += 2;
          std::uint32_t low = 0;
          if (!hex4(low) || low < 0xDC00 || low >= 0xE000) return std::nullopt;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, cp);
        break;
      }
      default: return std::nullopt;
      }
    }
    return std::nullopt;
  }
  bool skipValue(int depth) {
    // Limits the stack that deeply nested input can use; the failure passes up and member()
    // returns nothing.
    if (depth > 64) return false;
    blanks();
    const char c = peek();
    if (c == '"') return string().has_value();
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++i_;
      blanks();
      if (take(close)) return true;
      while (true) {
        blanks();
        if (c == '{') {
          if (!string()) return false;
          blanks();
          if (!take(':')) return false;
        }
        if (!skipValue(depth + 1)) return false;
        blanks();
        if (take(',')) continue;
        return take(close);
      }
    }
    // A number, true, false or null.
    const std::size_t start = i_;
    while (i_ < t_.size() && t_[i_] != ',' && t_[i_] != '}' && t_[i_] != ']' && !isBlank(t_[i_])) ++i_;
    // An empty run is a failure, so `[1,]` is refused at the bracket after the comma.
    return i_ > start;
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

} // namespace

bool RunsPelorin(std::string_view command, std::string_view option) { return runsPelorin(command, option, 0); }

bool SwayConfigBinds(std::string_view config, std::string_view option) {
  // Whole lines: a backslash at the end of one continues it on the next.
  std::vector<std::string> lines;
  std::string line;
  std::size_t pos = 0;
  // With <= a last line without a newline is still handled; size() + 1 is the value that ends the
  // loop.
  while (pos <= config.size()) {
    const std::size_t nl = config.find('\n', pos);
    std::string_view part = config.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? config.size() + 1 : nl + 1;
    // Removed before the backslash test, so continuations also work in text with CRLF line ends.
    if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
    if (!part.empty() && part.back() == '\\') {
      line.append(part.substr(0, part.size() - 1));
      // Keeps the words on either side apart when the next line starts without a blank.
      line += ' ';
      continue;
    }
    line.append(part);
    lines.push_back(std::move(line));
    // A moved-from string has unspecified content, so it is emptied before the next line is
    // gathered.
    line.clear();
  }
  // Inside `bindsym {` ... `}` each line is a key and its command.
  int bindBlock = 0;
  for (const std::string &whole : lines) {
    const std::string_view l = trim(whole);
    // Tested after joining: a comment ending in a backslash takes the following line with it.
    if (l.empty() || l.front() == '#') continue;
    std::string_view rest;
    const std::string_view first = firstWord(l, rest);
    if (bindBlock > 0) {
      if (l == "}") {
        // Only a line holding nothing but the brace closes the block.
        bindBlock = 0;
      } else if (bindingRuns(l, option)) {
        return true;
      }
      continue;
    }
    // Other blocks, such as `mode "x" {`, are not tracked: their opening line is skipped and the
    // bindings inside are examined like top-level ones.
    if (first != "bindsym" && first != "bindcode") continue;
    // Its flags may come before the brace: `bindsym --release {`.
    if (!rest.empty() && rest.back() == '{') {
      bindBlock = 1;
      continue;
    }
    if (bindingRuns(rest, option)) return true;
  }
  return false;
}

std::optional<std::string> JsonStringMember(std::string_view json, std::string_view name) {
  return Json(json).member(name);
}

} // namespace kit::linuxos
