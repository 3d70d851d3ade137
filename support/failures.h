// How failed DOS calls become error numbers: the critical-error table, the
// sharing test, and the rule shared by reads, writes, closes and positioning.
#pragma once

#include <cstdint>

#include "support/platform/dos.h"

namespace kirven::failures {

// Whether the last failure was a sharing or lock violation (DOS 3.0 on).
bool sharing_test(dos::Services& dos);

// The error number of a critical error, by the critical-error table. Runs the
// handler's own steps first: the disk reset after a write protection, then
// the sharing test. The caller closes the file in hand afterwards.
std::uint8_t critical_number(dos::Services& dos, const dos::Failure& failure);

// The error number of a critical error by the table, as critical_number()
// gives it; `other_number` for any other failure.
std::uint8_t critical_number_or(dos::Services& dos, const dos::Failure& failure, std::uint8_t other_number);

// What a channel's handle is on, as its device information says: a disk
// file or a character device.
enum class Unit : std::uint8_t { disk, device };

// The error number of a failed read, write or close on a channel; a critical
// error goes by the table.
std::uint8_t io_number(dos::Services& dos, const dos::Failure& failure, Unit unit);

// The error number of a write that was accepted short.
std::uint8_t short_write_number(Unit unit);

}  // namespace kirven::failures
