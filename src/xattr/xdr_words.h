// Big-endian 32-bit words and raw bytes over a caller's buffer, the
// building blocks of the attributes' XDR forms. Neither class owns its
// buffer; every call returns false, and moves nothing, when it would run
// past the buffer's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class ByteWriter {
 public:
  explicit ByteWriter(std::span<uint8_t> out) : out_(out) {}

  bool put_u32(uint32_t value) {
    if (out_.size() - pos_ < 4) return false;
    out_[pos_++] = static_cast<uint8_t>(value >> 24);
    out_[pos_++] = static_cast<uint8_t>(value >> 16);
    out_[pos_++] = static_cast<uint8_t>(value >> 8);
    out_[pos_++] = static_cast<uint8_t>(value);
    return true;
  }

  bool put_bytes(std::span<const uint8_t> bytes) {
    if (out_.size() - pos_ < bytes.size()) return false;
    for (uint8_t byte : bytes) out_[pos_++] = byte;
    return true;
  }

 private:
  std::span<uint8_t> out_;
  size_t pos_ = 0;
};

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> in) : in_(in) {}

  bool get_u32(uint32_t* value) {
    if (remaining() < 4) return false;
    *value = static_cast<uint32_t>(in_[pos_]) << 24 | static_cast<uint32_t>(in_[pos_ + 1]) << 16 |
             static_cast<uint32_t>(in_[pos_ + 2]) << 8 | static_cast<uint32_t>(in_[pos_ + 3]);
    pos_ += 4;
    return true;
  }

  // The next `length` bytes, which stay the caller's.
  bool get_bytes(size_t length, std::span<const uint8_t>* bytes) {
    if (remaining() < length) return false;
    *bytes = in_.subspan(pos_, length);
    pos_ += length;
    return true;
  }

  size_t remaining() const { return in_.size() - pos_; }

 private:
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
};
