/*
 * Implements FormatLogText. It copies the format, turning "%%" into "%" and each directive into
 * the next argument: ParseDirective reads flags, width, precision and conversion into a Directive,
 * Convert produces the text or digits, and the result is space-padded to the width. When a
 * directive is rejected, or no argument is left, only "%" is emitted and the directive's own
 * characters are then copied as ordinary text.
 */
#include "redirector/log/log_format.h"

#include <algorithm>

namespace varnlode {
namespace {

struct Directive {
  bool LeftJustify = false;
  bool ZeroFill = false;
  size_t Width = 0;
  bool HasPrecision = false;
  size_t Precision = 0;
  char Conversion = 0;
};

// Parses the directive after a "%"; returns its length, or 0 when it is not one.
size_t ParseDirective(std::string_view text, Directive& d) {
  size_t i = 0;
  // Flags may come in any order and may repeat, as in "-0-".
  for (; i < text.size() && (text[i] == '-' || text[i] == '0'); ++i)
    (text[i] == '-' ? d.LeftJustify : d.ZeroFill) = true;
  // Width and precision are capped at 4096 after each digit, so "%99999999999d" cannot overflow
  // and pads to 4096 characters.
  auto number = [&](size_t& value) {
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      value = std::min<size_t>(value * 10 + static_cast<size_t>(text[i] - '0'), 4096);
  };
  number(d.Width);
  if (i < text.size() && text[i] == '.') {
    ++i;
    d.HasPrecision = true;
    number(d.Precision);
  }
  // A format that ends after the flags, width or precision has no conversion letter, so it is not
  // a directive.
  if (i >= text.size()) return 0;
  d.Conversion = text[i];
  switch (d.Conversion) {
    case 's':
    case 'd':
    case 'u':
    case 'x':
    case 'X':
      return i + 1;
    default:
      return 0;
  }
}

std::string Digits(std::uint64_t value, unsigned base) {
  std::string digits;
  do {
    // Digits are prepended, least significant first and in upper case: 255 in base 16 gives "F",
    // then "FF".
    digits.insert(digits.begin(), "0123456789ABCDEF"[value % base]);
    value /= base;
  } while (value != 0);
  return digits;
}

std::string Convert(const Directive& d, const TFmtArg& arg) {
  // A text argument prints as text whatever the conversion; only %s applies the precision, as a
  // limit on characters.
  if (arg.Type == TFmtArg::fkText) {
    std::string_view text = arg.Text;
    if (d.Conversion == 's' && d.HasPrecision) text = text.substr(0, d.Precision);
    return std::string(text);
  }
  std::string sign;
  std::string digits;
  if (d.Conversion == 'x' || d.Conversion == 'X') {
    // A 32-bit value is masked to its width, so an int -1 prints as FFFFFFFF, while an int64_t -1
    // keeps all 16 digits.
    std::uint64_t bits = arg.Bits == 64 ? arg.Unsigned : (arg.Unsigned & 0xFFFFFFFFu);
    digits = Digits(bits, 16);
  } else if (arg.Type == TFmtArg::fkSigned && d.Conversion != 'u') {
    if (arg.Signed < 0) sign = "-";
    // The magnitude comes from unsigned negation, which also handles INT64_MIN: 0 -
    // 0x8000000000000000 keeps the same bits, printed as 9223372036854775808.
    digits = Digits(arg.Signed < 0 ? 0 - arg.Unsigned : arg.Unsigned, 10);
  } else {
    digits = Digits(arg.Bits == 64 ? arg.Unsigned : (arg.Unsigned & 0xFFFFFFFFu), 10);
  }
  if (d.HasPrecision && d.Conversion != 's' && digits.size() < d.Precision)
    digits.insert(0, d.Precision - digits.size(), '0');
  // Zero fill goes between sign and digits and is skipped when a precision is given: -42 with
  // "%05d" becomes "-" and "0042".
  if (d.ZeroFill && !d.LeftJustify && !d.HasPrecision && sign.size() + digits.size() < d.Width)
    digits.insert(0, d.Width - sign.size() - digits.size(), '0');
  return sign + digits;
}

}  // namespace

std::string FormatLogText(std::string_view format, std::span<const TFmtArg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    Directive d;
    size_t length = ParseDirective(format.substr(i + 1), d);
    // On failure only the "%" is written and the loop moves to the next character, so "%q" comes
    // out as "%q".
    if (length == 0 || next >= args.size()) {
      out += '%';
      continue;
    }
    std::string piece = Convert(d, args[next++]);
    // Width is measured on the whole converted piece, sign included, and is filled with spaces on
    // the side the "-" flag chooses.
    if (piece.size() < d.Width) {
      std::string padding(d.Width - piece.size(), ' ');
      piece = d.LeftJustify ? piece + padding : padding + piece;
    }
    out += piece;
    i += length;
  }
  return out;
}

}  // namespace varnlode
