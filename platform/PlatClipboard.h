#pragma once
// System clipboard.
//
// The clipboard holds at most one block of movable memory per format. A
// program opens it, empties it (which frees every block it held), hands it
// blocks with setData (the clipboard owns them from then on) or looks at
// them with getData, and closes it again. A block's bytes are reached by
// locking it; a locked block stays where it is until it is unlocked.
//
// Headless, the clipboard lives in this process. Test hooks put data on it,
// read what was put there, and make open fail as if another program held it.

#include <cstdint>
#include <vector>

namespace plat {

// Clipboard format numbers of the original interface.
enum ClipboardFormat : uint32_t {
    CF_TEXT = 1,
    CF_BITMAP = 2,
    CF_OEMTEXT = 7,
    CF_UNICODETEXT = 13,
};

namespace clipboard {

// A block of movable memory.
struct Block;
using Handle = Block*;

// Allocates a zero-filled block of `size` bytes; null on failure.
Handle allocBlock(uint32_t size);
// Frees a block that the clipboard does not own; null is ignored.
void freeBlock(Handle block);
// The block's bytes; every lock is matched by one unlock. Null for a null handle.
void* lockBlock(Handle block);
// False when the block was not locked.
bool unlockBlock(Handle block);
// Size of the block in bytes (0 for a null handle).
uint32_t blockSize(Handle block);

// Opens the clipboard for this program; false when it is open already or
// another program holds it.
bool open();
// Closes it; false when it was not open.
bool close();
bool isOpen();
// Frees every block the clipboard holds; only while open.
bool empty();
// Hands `block` to the clipboard under `format`, replacing (and freeing) the
// block held there; only while open. On failure the caller keeps the block.
bool setData(uint32_t format, Handle block);
// The block held under `format`, null when none or when not open. The block
// stays the clipboard's.
Handle getData(uint32_t format);

// Test hooks.
void testReset();              // closed, empty, not busy, allocations succeed
void testSetBusy(bool busy);   // while busy, open() fails
void testFailAllocs(bool fail); // while set, allocBlock() fails
// Puts a copy of `size` bytes on the clipboard under `format` (without opening it).
void testSetData(uint32_t format, const void* data, uint32_t size);
// Copies the bytes held under `format` into `out`; false when there are none.
bool testGetData(uint32_t format, std::vector<uint8_t>& out);
// Lock count of the block held under `format` (0 when none).
uint32_t testLockCount(uint32_t format);
// Number of blocks allocated and not yet freed.
uint32_t testLiveBlocks();

} // namespace clipboard
} // namespace plat
