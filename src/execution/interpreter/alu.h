// The 65816's arithmetic, shared by the interpreter and compiled code.
//
// Each operation takes a register record (anything with flag bytes n, v, z, c and d) and operands
// of the operation's width, uint8_t or uint16_t. It sets the flags and returns the result.
#pragma once

#include <concepts>
#include <cstdint>

namespace alu {

template <typename T>
concept Word = std::same_as<T, uint8_t> || std::same_as<T, uint16_t>;

template <Word T>
inline constexpr int kBits = 8 * sizeof(T);

template <Word T>
constexpr uint8_t TopBit(uint32_t value) {
  return value >> (kBits<T> - 1) & 1;
}

// N and Z, as every load and transfer sets them.
template <Word T>
constexpr T Load(auto& flags, T value) {
  flags.z = value == 0;
  flags.n = TopBit<T>(value);
  return value;
}

// Writes the accumulator; an 8-bit value leaves its high byte.
template <Word T>
constexpr void StoreA(uint16_t& a, T value) {
  a = static_cast<uint16_t>(kBits<T> == 8 ? (a & 0xFF00) | value : value);
}

// Adds digit by digit. A subtraction comes with `b` complemented. The chip takes V from the sum
// before the top digit is corrected, and gives digits above 9 no special treatment.
template <bool kSubtract, Word T>
[[gnu::noinline]] constexpr T AddDecimal(auto& flags, T a, T b) {
  uint32_t sum = 0;
  bool carry = flags.c;
  for (int shift = 0; shift < kBits<T>; shift += 4) {
    uint32_t digit = (a >> shift & 0xFu) + (b >> shift & 0xFu) + carry;
    flags.v = TopBit<T>(~(a ^ b) & (b ^ digit << shift));  // The top digit's is the one that stays.
    carry = digit > (kSubtract ? 15 : 9);
    if (!kSubtract && carry) digit += 6;
    if (kSubtract && !carry) digit -= 6;
    sum |= (digit & 0xF) << shift;
  }
  flags.c = carry;
  return Load(flags, static_cast<T>(sum));
}

template <Word T>
constexpr T AddBinary(auto& flags, T a, T b) {
  const uint32_t sum = uint32_t{a} + b + flags.c;
  flags.v = TopBit<T>(~(a ^ b) & (b ^ sum));
  flags.c = static_cast<uint8_t>(sum >> kBits<T>);
  return Load(flags, static_cast<T>(sum));
}

template <Word T>
constexpr T Adc(auto& flags, T a, T b) {
  if (flags.d) [[unlikely]]
    return AddDecimal<false>(flags, a, b);
  return AddBinary(flags, a, b);
}

template <Word T>
constexpr T Sbc(auto& flags, T a, T b) {
  if (flags.d) [[unlikely]]
    return AddDecimal<true>(flags, a, static_cast<T>(~b));
  return AddBinary(flags, a, static_cast<T>(~b));
}

template <Word T>
constexpr void Compare(auto& flags, T reg, T operand) {
  flags.c = reg >= operand;
  Load(flags, static_cast<T>(reg - operand));
}

// BIT #const, and the test that TSB and TRB make.
template <Word T>
constexpr void BitImmediate(auto& flags, T a, T operand) {
  flags.z = (a & operand) == 0;
}

template <Word T>
constexpr void Bit(auto& flags, T a, T operand) {
  BitImmediate(flags, a, operand);
  flags.n = TopBit<T>(operand);
  flags.v = TopBit<T>(uint32_t{operand} << 1);
}

template <Word T>
constexpr T Tsb(auto& flags, T a, T operand) {
  BitImmediate(flags, a, operand);
  return static_cast<T>(operand | a);
}

template <Word T>
constexpr T Trb(auto& flags, T a, T operand) {
  BitImmediate(flags, a, operand);
  return static_cast<T>(operand & ~a);
}

template <Word T>
constexpr T Asl(auto& flags, T value) {
  flags.c = TopBit<T>(value);
  return Load(flags, static_cast<T>(value << 1));
}

template <Word T>
constexpr T Lsr(auto& flags, T value) {
  flags.c = value & 1;
  return Load(flags, static_cast<T>(value >> 1));
}

template <Word T>
constexpr T Rol(auto& flags, T value) {
  const T result = static_cast<T>(value << 1 | flags.c);
  flags.c = TopBit<T>(value);
  return Load(flags, result);
}

template <Word T>
constexpr T Ror(auto& flags, T value) {
  const T result = static_cast<T>(value >> 1 | flags.c << (kBits<T> - 1));
  flags.c = value & 1;
  return Load(flags, result);
}

template <Word T>
constexpr T Inc(auto& flags, T value) {
  return Load(flags, static_cast<T>(value + 1));
}

template <Word T>
constexpr T Dec(auto& flags, T value) {
  return Load(flags, static_cast<T>(value - 1));
}

}  // namespace alu
