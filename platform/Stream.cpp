/*
 * Implements the shared stream operations on top of each subclass's Read, Write and Seek, plus an
 * in-memory stream and the TFileStream factory functions. ReadBuffer, WriteBuffer and CopyInBlocks
 * loop over the virtual calls until every byte has moved, and turn a zero or negative transfer
 * into an exception, while ReadUpTo stops quietly at the end. TMemoryStream keeps its bytes in
 * FData and a cursor in FPosition that may lie past the end: reads there return 0 and writes
 * extend the data.
 */
#include "platform/Stream.h"

#include <algorithm>
#include <cstring>

namespace kelvane {

int64_t TStream::Size() {
  // Saves the position, asks Seek for the end offset, then restores the position, so calling Size
  // leaves the stream where it was.
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {
  throw EStreamError("Stream size cannot be changed");
}

int64_t TStream::ReadUpTo(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t got = 0;
  while (got < count) {
    // A zero or negative Read ends the loop without an exception, so a short stream yields only
    // the bytes it had.
    const int64_t n = Read(p + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const int64_t n = Read(p, count);
    if (n <= 0) throw EReadError("Stream read error");
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const int64_t n = Write(p, count);
    if (n <= 0) throw EWriteError("Stream write error");
    p += n;
    count -= n;
  }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  return CopyInBlocks(source, count, 1 << 16);
}

int64_t TStream::CopyInBlocks(TStream& source, int64_t count, int64_t blockSize) {
  // Count 0 rewinds the source and copies all of it, so the source's earlier position is ignored.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // The buffer is never larger than one block: with count 25000 and block 10000 it holds 10000
  // bytes, and the loop moves 10000, 10000, then 5000.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min(count, blockSize)));
  for (int64_t left = count; left > 0;) {
    const int64_t n = std::min(left, blockSize);
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    left -= n;
  }
  return count;
}

// ---- TMemoryStream

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t size = Size();
  // A position at or past the end, which Seek allows, reads as end of stream.
  if (count <= 0 || FPosition >= size) return 0;
  const int64_t n = std::min(count, size - FPosition);
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = FPosition + count;
  if (end > Size()) {
    // Capacity grows to at least double, so a run of small appending writes does not reallocate on
    // each one; capacity 100 with end 101 reserves 200.
    if (end > static_cast<int64_t>(FData.capacity()))
      FData.reserve(std::max<size_t>(static_cast<size_t>(end), FData.capacity() * 2));
    FData.resize(static_cast<size_t>(end));
  }
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == soCurrent) target += FPosition;
  // Targets beyond the size are accepted; a later Write grows the data up to and past the new
  // position.
  if (origin == soEnd) target += Size();
  if (target < 0) throw EStreamError("Invalid stream position");
  FPosition = target;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size");
  FData.resize(static_cast<size_t>(newSize));
  // Keeps the position inside the data after shrinking; growing leaves it unchanged.
  FPosition = std::min(FPosition, newSize);
}

void TMemoryStream::Clear() {
  FData.clear();
  // Releases the storage as well, which clear alone keeps.
  FData.shrink_to_fit();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t size = source.Size();
  // The source is read in full from its start; this stream's own position ends at 0, ready for
  // reading.
  SetSize(size);
  if (size > 0) source.ReadBuffer(FData.data(), size);
  FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& dest) {
  // Writes every byte from the start, whatever the current position, and leaves that position
  // unchanged.
  if (!FData.empty()) dest.WriteBuffer(FData.data(), Size());
}

// ---- THackMemoryStream

int64_t THackMemoryStream::CopyFrom(TStream& source, int64_t count) {
  return CopyInBlocks(source, count, 10000);
}

// ---- TStringStream

TStringStream::TStringStream(const AnsiString& text) {
  // The bytes are copied as they are; the position stays 0.
  FData.assign(text.begin(), text.end());
}

// The ways of making a TFileStream besides the constructor; the systems'
// files define the private constructors behind them.
std::unique_ptr<TFileStream> TFileStream::CreateNew(const UString& path) {
  // An empty TNewFile asks for a new file that is neither private nor held; the factories below
  // differ only in the flags they pass.
  return std::unique_ptr<TFileStream>(new TFileStream(path, TNewFile{}));
}

std::unique_ptr<TFileStream> TFileStream::CreatePrivate(const UString& path) {
  return std::unique_ptr<TFileStream>(new TFileStream(path, TNewFile{true}));
}

std::unique_ptr<TFileStream> TFileStream::CreateHeld(const UString& path, bool isPrivate) {
  return std::unique_ptr<TFileStream>(new TFileStream(path, TNewFile{isPrivate, true}));
}

std::unique_ptr<TFileStream> TFileStream::OpenRegular(const UString& path, bool write) {
  return std::unique_ptr<TFileStream>(new TFileStream(path, TRegularFile{write}));
}

}  // namespace kelvane
