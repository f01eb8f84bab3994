// The record walk under every encryption scheme of an XLS workbook stream.
// The stream is enciphered record by record: record headers and a fixed set
// of records (BOF, FilePass, the shared-workbook and lock records, and the
// sheet positions of BoundSheet8) stay readable, every other byte is
// transformed with a keystream whose position follows the byte's offset in
// the stream. The plan made here is a working copy of the stream plus a map
// of the bytes the output holds in clear; a scheme transforms the working
// copy and restore_clear_bytes writes the clear bytes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/crypto_error.h"

namespace tabvell::crypto {

// Record types the walk knows.
inline constexpr std::uint16_t kXlsBof = 0x0809;
inline constexpr std::uint16_t kXlsEof = 0x000A;
inline constexpr std::uint16_t kXlsFilePass = 0x002F;
inline constexpr std::uint16_t kXlsBoundSheet8 = 0x0085;

struct RecordCipherPlan {
  // As long as the stream: transformed positions hold the stream's byte,
  // clear positions 0.
  Bytes working;
  // Per position: 1 when the output holds clear_values there.
  std::vector<std::uint8_t> is_clear;
  Bytes clear_values;
};

// One pass over the records. For decryption a FilePass becomes a record of
// type 0 with an all-zero body of the same size, so that offsets stay valid
// and no reader meets the FilePass again; for encryption it stays in clear.
// Bytes after the last whole record header are transformed. Fails when a
// record's body runs past the end of the stream.
CryptoResult<RecordCipherPlan> plan_record_cipher(ByteView stream, bool for_encryption);

// The working copy with every clear byte written back over it.
Bytes restore_clear_bytes(RecordCipherPlan&& plan);

struct FilePassRecord {
  ByteView body;             // a view into the stream
  std::uint16_t size = 0;
  std::size_t offset = 0;    // of the record's first header byte
};

// The FilePass of the globals substream: searched from the start of the
// stream up to the next BOF. Fails when there is none there or a record
// runs past the end before it is found.
CryptoResult<FilePassRecord> find_filepass(ByteView stream);

}  // namespace tabvell::crypto
