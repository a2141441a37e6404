#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace varnlode {

// One argument of a log format: text, or an integer that remembers its width and signedness.
struct TFmtArg {
  enum Kind { fkText, fkSigned, fkUnsigned };

  TFmtArg(const char* text) : Type(fkText), Text(text ? text : "") {}
  TFmtArg(const std::string& text) : Type(fkText), Text(text) {}
  TFmtArg(std::string_view text) : Type(fkText), Text(text) {}
  template <class T>
  requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)TFmtArg(T number)
      : Type(std::is_signed_v<T> ? fkSigned : fkUnsigned),
        Bits(sizeof(T) > 4 ? 64 : 32),
        Signed(static_cast<std::int64_t>(number)),
        Unsigned(static_cast<std::uint64_t>(number)) {}

  Kind Type;
  int Bits = 0;
  std::string_view Text;
  std::int64_t Signed = 0;
  std::uint64_t Unsigned = 0;
};

// Fills a printf-like format: %s text, %d signed and %u unsigned decimal, %x hexadecimal with
// upper-case digits (a negative number shows all the bits of its width), each with an optional
// "-" (left-justify), "0" (zero-fill), width and ".precision" (least digits; most characters of a
// text). "%%" is a percent sign. A directive without its argument, or one that is not understood,
// is written as it stands; it never throws.
std::string FormatLogText(std::string_view format, std::span<const TFmtArg> args);

}  // namespace varnlode
