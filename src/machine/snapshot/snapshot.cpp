/*
 * Turns the emulated machine into one run of bytes and back, for state files, snapshots in memory
 * and run-ahead's rollback. A payload is a head, the guest's state, the game's own state and, in
 * files with the MSU-1 enabled, its record; a guard header goes in front when there is an
 * identity. Loading goes through Check, which does all the refusing it can beforehand, then
 * ReadPayload, then the steps that bring clocks and sound into line. Kind decides how much of the
 * sound a load disturbs. A rollback snapshot wraps a local one and adds its own tail.
 */
#include "machine/snapshot/snapshot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "apu/audio_output.h"
#include "apu/msu1.h"
#include "execution/program/mod_audio.h"
#include "machine/beam/beam.h"
#include "machine/bus/apu_ports.h"
#include "machine/cart/cart_chip.h"
#include "machine/console/host_services.h"
#include "machine/console/runtime.h"
#include "machine/console/runtime_internal.h"
#include "machine/snapshot/execution_residue.h"
#include "machine/snapshot/machine_stream.h"
#include "machine/snapshot/saves.h"
#include "machine/snapshot/snapshot_guard.h"
#include "platform/atomic_file.h"

namespace {

enum class Kind {
  kFile,
  kLocal,     // No CRC and no MSU-1: the music plays on.
  kRollback,  // Nor is anything else that the player hears disturbed.
};

// A rollback snapshot is saved as kLocal and loaded as kRollback, so both must map to the same
// guard form.
GuardForm FormOf(Kind kind) { return kind == Kind::kFile ? GuardForm::kFile : GuardForm::kLocal; }

// A game without a gate allows snapshots whenever there is a machine.
bool SnapshotsAllowed() { return g_snes && (!rtl_game().state_gate || rtl_game().state_gate()); }
const char* Identity() { return RtlStateIdentity(); }

struct PayloadHead {
  char tag[4];
  uint32_t version;
  bool operator==(const PayloadHead&) const = default;
};
// RtlSnapshotGuestLayout adds kSnapshotHeadSize to the offsets it gives out, so the two sizes must
// agree.
static_assert(sizeof(PayloadHead) == kSnapshotHeadSize);

// The tag depends on whether the cartridge has a dspn, so a state from one kind of board is
// refused on the other by its first four bytes.
PayloadHead ExpectedHead() {
  return g_snes->cart->dspn ? PayloadHead{{'S', 'H', 'P', '1'}, kSnapshotVersion}
                            : PayloadHead{{'S', 'L', 'T', 'R'}, kSnapshotVersion};
}

// Follows the MSU-1's record at the very end of a payload.
struct MsuTrailer {
  // Kept in the trailer so that a reader starting from the end learns how far back the record
  // begins.
  uint32_t record_length = sizeof(Msu1SnapshotRecord);
  char tag[4] = {'M', 'S', 'U', 'T'};
};

// --- Saving

void WritePayload(SaveLoadStream* stream, Kind kind) {
  PayloadHead head = ExpectedHead();
  SaveLoadBlock(stream, head);
  // Held until the function returns, so that the guest, the game's state and the MSU-1 record are
  // all written under one lock.
  const ApuLockGuard lock;
  snes_saveload_set_version(kSnapshotVersion);
  snes_saveload(g_snes, stream);
  if (rtl_game().state_save) rtl_game().state_save(stream);
  if (kind != Kind::kFile || !msu1_enabled()) return;
  Msu1SnapshotRecord record;
  MsuTrailer trailer;
  msu1_save_state(&record);
  SaveLoadBlock(stream, record);
  SaveLoadBlock(stream, trailer);
}

// Returns the bytes used, or 0 on failure. An empty buffer only measures: callers pass {} first to
// learn the size. The payload is written behind a gap of header_size bytes, which the guard fills
// in last, once the payload's length is known.
size_t rtl_save_snapshot_memory(std::span<uint8_t> buffer, Kind kind) {
  if (!SnapshotsAllowed()) return 0;
  const char* identity = Identity();
  const size_t header_size = identity ? sizeof(StateGuardHeader) : 0;
  auto stream = MemorySaveLoadStream::Saving(buffer, header_size);
  WritePayload(&stream, kind);
  if (stream.failed) return 0;
  return identity ? snes_snapshot_guard_finish(buffer, stream.cursor - header_size, identity,
                                               FormOf(kind))
                  : stream.cursor;
}

// With no guard to finish, the payload can go straight to the disk.
bool SaveUnguardedFile(const std::string& path) {
  std::unique_ptr<RecompAtomicFile> file = recomp_atomic_file_begin(path, kSnapshotMaxSize);
  if (!file) {
    std::printf("Failed fopen for save: %s\n", path.c_str());
    return false;
  }
  FileSaveLoadStream stream(file->file.get(), true);
  WritePayload(&stream, Kind::kFile);
  if (stream.failed) std::printf("Save write error: %s\n", path.c_str());
  // After a failed stream the file is not committed.
  return !stream.failed && recomp_atomic_file_commit(std::move(file));
}

// --- Loading

struct Contents {
  ByteSpan payload;  // Without the MSU-1's part.
  ByteSpan msu_record;
};

// Works back from the end. In a payload of 1000 bytes the trailer is at 992; if it gives a length
// of 100, the record is bytes 892 to 991 and the first 892 remain as payload. Without a fitting
// trailer the whole input is payload, which is normal for a state saved without the MSU-1.
Contents SplitOffMsuRecord(ByteSpan payload) {
  constexpr size_t kLongestRecord = 4096;
  // This also keeps the subtraction in the length test below from wrapping, as `before` is then at
  // least as long as the head.
  if (payload.size() < sizeof(PayloadHead) + sizeof(MsuTrailer)) return {payload, {}};
  const ByteSpan before = payload.first(payload.size() - sizeof(MsuTrailer));
  const auto trailer = LoadLe<MsuTrailer>(&payload[before.size()]);
  const size_t length = trailer.record_length;
  if (!std::ranges::equal(trailer.tag, MsuTrailer{}.tag) || length == 0 ||
      length > std::min(kLongestRecord, before.size() - sizeof(PayloadHead)))
    return {payload, {}};
  return {before.first(before.size() - length), before.last(length)};
}

// A payload head that is not ours: another console's state, another version, or no state at all.
SnapshotRefusal RefusalOfHead(PayloadHead head) {
  const PayloadHead expected = ExpectedHead();
  if (!std::ranges::equal(head.tag, expected.tag)) {
    // The tag of the other kind of board: a state of some other cartridge.
    const std::string_view tag(head.tag, sizeof head.tag);
    return tag == "SLTR" || tag == "SHP1" ? SnapshotRefusal::kOtherGame
                                          : SnapshotRefusal::kNotAState;
  }
  // The tags match and the heads still differ, so the versions do: one that is not newer must be
  // older.
  return head.version > expected.version ? SnapshotRefusal::kNewerVersion
                                         : SnapshotRefusal::kOlderVersion;
}

// Everything that can refuse a snapshot, before anything is touched; `why` says which did.
std::optional<Contents> Check(ByteSpan snapshot, Kind kind, SnapshotRefusal& why) {
  const RtlGameInfo& game = rtl_game();
  const auto refuse = [&why](SnapshotRefusal reason) -> std::optional<Contents> {
    why = reason;
    return std::nullopt;
  };
  if (!SnapshotsAllowed()) return refuse(SnapshotRefusal::kNotAllowed);
  if (snapshot.size() > kSnapshotMaxSize) return refuse(SnapshotRefusal::kNotAState);
  if (game.min_state_version > kSnapshotVersion) return refuse(SnapshotRefusal::kOlderVersion);
  // The guard sets `why` itself, so the null result is passed on without refuse().
  const std::optional<ByteSpan> payload =
      snes_snapshot_guard_open(snapshot, Identity(), FormOf(kind), &why);
  if (!payload) return std::nullopt;
  // Must come before the head is read, which would otherwise run past a shorter payload.
  if (payload->size() < sizeof(PayloadHead)) return refuse(SnapshotRefusal::kCutShort);
  if (const auto head = LoadLe<PayloadHead>(payload->data()); head != ExpectedHead())
    return refuse(RefusalOfHead(head));

  const Contents contents = SplitOffMsuRecord(*payload);
  if (!contents.msu_record.empty() && !msu1_state_valid(contents.msu_record))
    return refuse(SnapshotRefusal::kDamaged);
  // The game's preflight sees the payload with its head, while the guest check below starts after
  // it; neither sees the MSU-1 part.
  if (game.state_preflight && !game.state_preflight(contents.payload))
    return refuse(SnapshotRefusal::kDamaged);
  snes_saveload_set_version(kSnapshotVersion);
  if (!snapshot_check_guest(g_snes, contents.payload.subspan(sizeof(PayloadHead))))
    return refuse(SnapshotRefusal::kDamaged);
  return contents;
}

bool ReadPayload(ByteSpan payload, Kind kind) {
  static DspOutputRing playing;
  const ApuLockGuard lock;
  Dsp* dsp = g_snes->apu->dsp.get();
  // The ring holds sound that is still to be played. Loading the guest overwrites the DSP, so a
  // rollback sets the ring aside first and puts it back afterwards, even when the stream failed.
  if (kind == Kind::kRollback) dsp_output_ring_save(dsp, &playing);

  auto stream = MemorySaveLoadStream::Loading(payload, sizeof(PayloadHead));
  snes_saveload(g_snes, &stream);
  // A payload that ends with the guest's state has nothing for the game, so its loader is not
  // called.
  if (rtl_game().state_load && !stream.failed && stream.cursor < payload.size())
    rtl_game().state_load(&stream, kSnapshotVersion);

  if (kind == Kind::kRollback)
    dsp_output_ring_restore(dsp, &playing);
  else if (!stream.failed)
    RtlAudioResetOutput();
  return !stream.failed;
}

SnapshotRefusal rtl_load_snapshot_memory(ByteSpan snapshot, Kind kind) {
  SnapshotRefusal why = SnapshotRefusal::kDamaged;
  const std::optional<Contents> contents = Check(snapshot, kind, why);
  if (!contents) return why;
  // Check has passed, so a failure here comes after loading has begun, and none of the steps below
  // run.
  if (!ReadPayload(contents->payload, kind)) return SnapshotRefusal::kDamaged;

  cart_state_restored(g_snes->cart);
  // The clock is rebased on the CPU's master count, so this has to follow the load of the guest.
  snes_rebase_master_clock(g_snes, g_cpu.master);
  // Only a file carries an MSU-1 record; a missing or rejected one is reported as absent. The
  // other kinds leave the MSU-1 as it is.
  if (kind == Kind::kFile &&
      (contents->msu_record.empty() || !msu1_load_state(contents->msu_record)))
    msu1_state_absent();
  if (kind != Kind::kRollback) snes_mod_audio_stop_all();
  PpuResetWidescreenOamHistory(g_snes->ppu);
  // Counts every completed load, whereas state_generation below leaves rollbacks out; run-ahead
  // may cause one on each frame.
  ++g_runtime.load_sequence;
  if (rtl_game().state_loaded) rtl_game().state_loaded(kSnapshotVersion);
  if (kind != Kind::kRollback) {
    rtl_apu_retie_clocks();
    ++g_runtime.state_generation;
  }
  return SnapshotRefusal::kNone;
}

// A rollback snapshot is a local one, the game's own bytes, their count, and the residue.
constexpr size_t kRollbackTailSize = sizeof(uint32_t) + sizeof(ExecutionResidue);

// Measuring streams the whole machine, so the size is kept until the game or the machine changes.
// A size of 0 is not kept, and the next call measures again.
size_t LocalSnapshotSize() {
  static const RtlGameInfo* game;
  static const Snes* machine;
  static size_t size;
  if (size == 0 || game != g_rtl_game_info || machine != g_snes) {
    size = RtlSaveSnapshotToMemoryLocal({});
    game = g_rtl_game_info;
    machine = g_snes;
  }
  return size;
}

}  // namespace

bool RtlSaveSnapshot(const std::string& path) {
  if (!SnapshotsAllowed()) return false;
  if (!Identity()) return SaveUnguardedFile(path);
  // Measured first, then written. Nothing is stored unless the second pass fills exactly the size
  // of the first.
  ByteArray bytes(rtl_save_snapshot_memory({}, Kind::kFile));
  return !bytes.empty() && rtl_save_snapshot_memory(bytes, Kind::kFile) == bytes.size() &&
         recomp_atomic_file_store(path, bytes);
}

// The size is tested before the file is read, so an oversized file never reaches memory. A path
// that exists but has no size is unreadable, not missing.
SnapshotRefusal RtlLoadSnapshotFile(const std::string& path) {
  const std::optional<uint64_t> size = platform::FileSize(path);
  if (!size)
    return platform::Exists(path) ? SnapshotRefusal::kUnreadable : SnapshotRefusal::kNoFile;
  if (*size == 0) return SnapshotRefusal::kCutShort;
  if (*size > kSnapshotMaxSize) return SnapshotRefusal::kNotAState;
  const std::optional<ByteArray> bytes = ReadFileBytes(path);
  return bytes ? rtl_load_snapshot_memory(*bytes, Kind::kFile) : SnapshotRefusal::kUnreadable;
}

bool RtlLoadSnapshot(const std::string& path) {
  const SnapshotRefusal why = RtlLoadSnapshotFile(path);
  if (why == SnapshotRefusal::kNone) return true;
  std::fprintf(stderr, "[saves] state %s not loaded: %s\n", path.c_str(), SnapshotRefusalText(why));
  return false;
}

const char* SnapshotRefusalText(SnapshotRefusal why) {
  switch (why) {
    case SnapshotRefusal::kNone: return "it loaded";
    case SnapshotRefusal::kNotAllowed: return "no state can be loaded now";
    case SnapshotRefusal::kNoFile: return "there is no such file";
    case SnapshotRefusal::kUnreadable: return "the file cannot be read";
    case SnapshotRefusal::kNotAState: return "it is not a state file";
    case SnapshotRefusal::kOtherGame: return "it is a state of another game";
    case SnapshotRefusal::kNewerVersion: return "it was saved by a newer version of the program";
    case SnapshotRefusal::kOlderVersion:
      return "it was saved by an older version of the program, which this one cannot load";
    case SnapshotRefusal::kDamaged: return "it is damaged";
    case SnapshotRefusal::kCutShort: return "it is cut short";
  }
  return "it was refused";
}

size_t RtlSaveSnapshotToMemoryLocal(std::span<uint8_t> buffer) {
  return rtl_save_snapshot_memory(buffer, Kind::kLocal);
}
bool RtlLoadSnapshotFromMemoryLocal(ByteSpan snapshot) {
  return rtl_load_snapshot_memory(snapshot, Kind::kLocal) == SnapshotRefusal::kNone;
}

// Offsets count from the start of the payload, with its head but without any guard header: a WRAM
// offset of 100 in the stream is reported as 108. Without a machine the size is 0 and the offset
// SIZE_MAX. Either pointer may be null.
size_t RtlSnapshotGuestLayout(uint32_t* version, size_t* wram_offset) {
  const ApuLockGuard lock;
  size_t in_stream = 0;
  const size_t size = g_snes ? snes_stream_size(g_snes, &in_stream) : 0;
  if (version) *version = kSnapshotVersion;
  if (wram_offset) *wram_offset = size ? kSnapshotHeadSize + in_stream : SIZE_MAX;
  return size ? kSnapshotHeadSize + size : 0;
}

size_t RtlSnapshotGuestSize(uint32_t* version) { return RtlSnapshotGuestLayout(version, nullptr); }

// A local snapshot of 300000 bytes still gets 1048576, plus the tail and both extra bounds. The
// measured size may be an old one, so the least room also leaves slack for it.
size_t RtlRollbackSnapshotBound() {
  constexpr size_t kLeastRoom = 1 << 20;
  const size_t game_bound = rtl_game().rollback_extra_bound ? rtl_game().rollback_extra_bound() : 0;
  size_t bound = std::max(LocalSnapshotSize(), kLeastRoom) + kRollbackTailSize;
  for (const size_t extra : {game_bound, rtl_state_extra_bound()})
    bound += std::min(extra, SIZE_MAX - bound);
  return bound;
}

size_t RtlRollbackSaveToMemoryLocal(std::span<uint8_t> buffer) {
  // Unlike the local save, an empty buffer does not measure here; RtlRollbackSnapshotBound gives
  // the size to allocate.
  if (buffer.size() <= kRollbackTailSize) return 0;
  // The tail's room is withheld from the start, so it fits however much the local snapshot and the
  // game use.
  const std::span<uint8_t> room = buffer.first(buffer.size() - kRollbackTailSize);
  const size_t length = RtlSaveSnapshotToMemoryLocal(room);
  if (length == 0) return 0;

  size_t extra = 0;
  if (rtl_game().rollback_save) {
    extra = rtl_game().rollback_save(room.subspan(length));
    // A game that has the callback must write something: 0 is a failure, and so is a count beyond
    // the room it was given.
    if (extra == 0 || extra > room.size() - length) return 0;
  }
  ExecutionResidue residue;
  rtl_rb_residue_capture(&residue);
  // With a local part of 300000 bytes and 500 from the game, the count is stored at 300500 and the
  // residue at 300504.
  StoreLe(&buffer[length + extra], static_cast<uint32_t>(extra));
  StoreLe(&buffer[length + extra + sizeof(uint32_t)], residue);
  return length + extra + kRollbackTailSize;
}

// Expects exactly the bytes that the save returned, not the whole buffer, because the tail is
// found from the end.
bool RtlRollbackLoadFromMemoryLocal(ByteSpan snapshot) {
  if (snapshot.size() <= kRollbackTailSize) return false;
  const ByteSpan body = snapshot.first(snapshot.size() - kRollbackTailSize);
  const size_t extra = LoadLe<uint32_t>(&snapshot[body.size()]);
  const auto residue = LoadLe<ExecutionResidue>(&snapshot[body.size() + sizeof(uint32_t)]);
  // Tested before anything is loaded. The count must fit the body, or the subtraction below would
  // wrap.
  if (!rtl_rb_residue_recognised(residue) || extra > body.size()) return false;

  if (rtl_load_snapshot_memory(body.first(body.size() - extra), Kind::kRollback) !=
      SnapshotRefusal::kNone)
    return false;
  // Bytes from the game need its loader; without one the rollback counts as failed.
  if (extra && !(rtl_game().rollback_load && rtl_game().rollback_load(body.last(extra))))
    return false;
  // Applied last, and only once the machine and the game's part are both back.
  rtl_rb_residue_apply(residue);
  return true;
}
