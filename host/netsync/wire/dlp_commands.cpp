// Encoders and decoders of the DLP requests and answers.
//
// Map: the argument-level readers/writers (EnvelopeReader, EnvelopeWriter);
// the shared structures (database info, card info, network sync info);
// one Visit per request, then one per answer; the dispatch by function.
// Each Visit names the fields of a message once, for both directions.
#include "host/netsync/wire/dlp_commands.h"

#include <type_traits>
#include <utility>

namespace {

// Gives the visitors the arguments of a decoded envelope.
class EnvelopeReader {
 public:
  // Decoding is marked by kReading, so the shared Visit templates resize containers and infer
  // presence flags only when this reader is in use.
  static constexpr bool kReading = true;
  explicit EnvelopeReader(const DlpEnvelope& envelope) : envelope_(envelope) {}

  // The reader over argument `id`, or null (and failed) when it is missing.
  WireReader* Argument(uint8_t id) {
    // A missing required argument fails the whole decode, and the null it returns makes the
    // visitor skip that argument's fields.
    bool present = false;
    WireReader* reader = OptionalArgument(id, present);
    if (!present) failed_ = true;
    return reader;
  }
  // The reader over argument `id` when present (present says which).
  WireReader* OptionalArgument(uint8_t id, bool& present) {
    present = false;
    // Once anything has failed, every later argument is refused, so a visitor stops reading after
    // the first bad one.
    if (failed_) return nullptr;
    // The first argument with a matching id wins; a later argument with the same id is ignored.
    for (const DlpArgument& argument : envelope_.arguments) {
      if (argument.id == id) {
        present = true;
        // The single body_ is rebuilt for each argument, so the pointer a visitor holds always
        // reads the argument opened last.
        body_ = WireReader(argument.data, argument.size);
        active_ = true;
        return &body_;
      }
    }
    return nullptr;
  }
  void End() {
    // Folds the open argument's reader failure into the envelope's result; active_ makes End a
    // no-op when no argument was opened since the last End.
    if (active_ && body_.failed()) failed_ = true;
    active_ = false;
  }
  bool failed() const { return failed_; }

 private:
  const DlpEnvelope& envelope_;
  WireReader body_{nullptr, 0};
  bool active_ = false;
  bool failed_ = false;
};

// Collects the arguments the visitors write, in order.
class EnvelopeWriter {
 public:
  static constexpr bool kReading = false;
  explicit EnvelopeWriter(std::vector<uint8_t>* out) : out_(out) {}

  // Unlike the reader this never returns null, so every visitor block runs when encoding and each
  // required argument is written.
  WireWriter* Argument(uint8_t id) {
    id_ = id;
    // Each argument is built in bytes_ apart from out_, so its full length is known when End
    // appends it with its id.
    bytes_.clear();
    body_ = WireWriter(&bytes_);
    return &body_;
  }
  // When encoding, the caller's has... flag decides whether the optional argument goes out;
  // present is only read here, never set.
  WireWriter* OptionalArgument(uint8_t id, bool& present) { return present ? Argument(id) : nullptr; }
  void End() {
    if (body_.failed()) failed_ = true;
    // The argument is appended even if its body failed; the failure surfaces through failed(), and
    // the public encoders then clear the whole payload.
    AppendDlpArgument(out_, id_, bytes_.data(), bytes_.size());
    // count_ becomes the argument count byte of the envelope, which is why EncodeArguments rejects
    // more than 255.
    ++count_;
  }
  bool failed() const { return failed_; }
  unsigned count() const { return count_; }

 private:
  std::vector<uint8_t>* out_;
  std::vector<uint8_t> bytes_;
  WireWriter body_{nullptr};
  uint8_t id_ = 0;
  unsigned count_ = 0;
  bool failed_ = false;
};

constexpr size_t kDatabaseInfoFixedSize = 44;
constexpr size_t kCardInfoFixedSize = 26;

// Rounds up to an even size: 49 becomes 50, 50 stays 50.
size_t EvenSize(size_t size) { return (size + 1) & ~static_cast<size_t>(1); }

// ---- Shared structures ----

template <class Body>
void VisitDatabaseInfo(Body& w, DlpDatabaseInfo& v) {
  // The encoder passes the size to write and the decoder uses the size it gets back. Example: name
  // "MemoDB" gives 44 + 6 + 1 = 51, rounded to 52.
  size_t size = w.Length8(EvenSize(kDatabaseInfoFixedSize + v.name.size() + 1));
  // Rejects a size too small to hold the fixed fields and the name's NUL.
  if (size < kDatabaseInfoFixedSize + 1) w.Fail();
  // The size counts its own byte, so the region after it is size - 1 bytes; with 52 that is 51,
  // covering the fields, the name with its NUL and the byte added by rounding.
  w.BeginRegion(size - 1);
  w.U8(v.miscFlags);
  w.U16(v.attributes);
  w.U32(v.type);
  w.U32(v.creator);
  w.U16(v.version);
  w.U32(v.modificationNumber);
  w.Date(v.created);
  w.Date(v.modified);
  w.Date(v.backedUp);
  w.U16(v.index);
  w.Text(v.name);
  w.EndRegion();
}

template <class Body>
void VisitCardInfo(Body& w, DlpCardInfo& v) {
  // The two names carry no NUL, so nothing is added for one; a 4-byte name and a 3-byte
  // manufacturer give 26 + 7 = 33, rounded to 34.
  size_t size = w.Length8(EvenSize(kCardInfoFixedSize + v.name.size() + v.manufacturer.size()));
  if (size < kCardInfoFixedSize) w.Fail();
  w.BeginRegion(size - 1);
  w.U8(v.cardNo);
  w.U16(v.version);
  w.Date(v.created);
  w.U32(v.romSize);
  w.U32(v.ramSize);
  w.U32(v.freeRam);
  // Both name lengths come before both names on the wire, so both are handled before either text.
  size_t nameSize = w.Length8(v.name.size());
  size_t manufacturerSize = w.Length8(v.manufacturer.size());
  w.Chars(v.name, nameSize);
  w.Chars(v.manufacturer, manufacturerSize);
  w.EndRegion();
}

// Empty text goes as size 0 with no NUL at all; "abc" gives 4.
size_t SizeWithNul(const std::string& text) { return text.empty() ? 0 : text.size() + 1; }

// The part after the first byte pair (LAN sync and its neighbour).
template <class Body>
void VisitNetSyncAddresses(Body& w, DlpNetSyncInfo& v) {
  for (uint32_t& word : v.reserved) w.U32(word);
  // All three 16-bit sizes precede the three texts, in the same order as the texts.
  size_t hostSize = w.Length16(SizeWithNul(v.hostName));
  size_t addressSize = w.Length16(SizeWithNul(v.address));
  size_t maskSize = w.Length16(SizeWithNul(v.subnetMask));
  w.SizedText(v.hostName, hostSize);
  w.SizedText(v.address, addressSize);
  w.SizedText(v.subnetMask, maskSize);
}

// ---- Requests ----

template <class Io, DlpFunction F>
void Visit(Io&, DlpPlainRequest<F>&) {}

template <class Io, DlpFunction F>
void Visit(Io& io, DlpHandleRequest<F>& v) {
  // Every Visit has this shape: when decoding, a missing required argument returns null and fails
  // the reader, the block is skipped and DecodeAlternative reports NetSyncMalformed.
  if (auto* w = io.Argument(0x20)) {
    w->U8(v.handle);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpWriteUserInfoRequest& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U32(v.userId);
    w->U32(v.viewerId);
    w->U32(v.lastSyncPc);
    w->Date(v.lastSyncDate);
    w->U8(v.modifyFlags);
    size_t nameSize = w->Length8(SizeWithNul(v.userName));
    w->SizedText(v.userName, nameSize);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpReadSysInfoRequest& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U16(v.dlpMajor);
    w->U16(v.dlpMinor);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpSetSysDateTimeRequest& v) {
  if (auto* w = io.Argument(0x20)) {
    w->Date(v.dateTime);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpReadStorageInfoRequest& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U8(v.startCard);
    w->U8(v.pad);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpReadDbListRequest& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U8(v.flags);
    w->U8(v.cardNo);
    w->U16(v.startIndex);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpOpenDbRequest& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U8(v.cardNo);
    w->U8(v.mode);
    w->Text(v.name);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpCreateDbRequest& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U32(v.creator);
    w->U32(v.type);
    w->U8(v.cardNo);
    w->U8(v.pad);
    w->U16(v.attributes);
    w->U16(v.version);
    w->Text(v.name);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpCloseAllDbsRequest&) {
  // Closing all databases differs from CloseDB only by its argument id, so an empty argument 0x21
  // is still sent and, when decoding, required.
  if (io.Argument(0x21)) io.End();
}

template <class Io>
void Visit(Io& io, DlpDeleteDbRequest& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U8(v.cardNo);
    w->U8(v.pad);
    w->Text(v.name);
    io.End();
  }
}

template <class Io, DlpFunction F>
void Visit(Io& io, DlpReadBlockRequest<F>& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U8(v.handle);
    w->U8(v.pad);
    w->U16(v.offset);
    w->U16(v.count);
    io.End();
  }
}

template <class Io, DlpFunction F>
void Visit(Io& io, DlpWriteBlockRequest<F>& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U8(v.handle);
    w->U8(v.pad);
    // The 16-bit size goes before the data, so a block must fit that field for the writer to
    // succeed.
    size_t size = w->Length16(v.data.size());
    w->Bytes(v.data, size);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpReadRecordByIdRequest& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U8(v.handle);
    w->U8(v.pad);
    w->U32(v.recordId);
    w->U16(v.offset);
    w->U16(v.count);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpReadRecordByIndexRequest& v) {
  // Argument 0x21 is what separates a read by index from a read by id (0x20) of the same function.
  if (auto* w = io.Argument(0x21)) {
    w->U8(v.handle);
    w->U8(v.pad);
    w->U16(v.index);
    w->U16(v.offset);
    w->U16(v.count);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpWriteRecordRequest& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U8(v.handle);
    w->U8(v.flags);
    w->U32(v.recordId);
    w->U8(v.attributes);
    w->U8(v.category);
    // Rest takes every byte left in the argument, so the record data must stay the last field.
    w->Rest(v.data);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpDeleteRecordRequest& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U8(v.handle);
    w->U8(v.flags);
    w->U32(v.recordId);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpAddSyncLogEntryRequest& v) {
  if (auto* w = io.Argument(0x20)) {
    w->Text(v.text);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpEndOfSyncRequest& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U16(v.status);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpReadRecordIdListRequest& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U8(v.handle);
    w->U8(v.flags);
    w->U16(v.startIndex);
    w->U16(v.maxCount);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpWriteNetSyncInfoRequest& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U8(v.modifyFlags);
    // The request puts its modify flags before lanSyncOn while the answer puts lanSyncOn before a
    // pad, so only the part after this byte pair is shared.
    w->U8(v.info.lanSyncOn);
    VisitNetSyncAddresses(*w, v.info);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpFindDbByNameRequest& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U8(v.options);
    w->U8(v.cardNo);
    w->Text(v.name);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpFindDbByHandleRequest& v) {
  if (auto* w = io.Argument(0x21)) {
    w->U8(v.options);
    w->U8(v.handle);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpFindDbByTypeCreatorRequest& v) {
  if (auto* w = io.Argument(0x22)) {
    w->U8(v.options);
    w->U8(v.searchFlags);
    w->U32(v.type);
    w->U32(v.creator);
    io.End();
  }
}

// ---- Answers ----

template <class Io>
void Visit(Io& io, DlpUserInfo& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U32(v.userId);
    w->U32(v.viewerId);
    w->U32(v.lastSyncPc);
    w->Date(v.successfulSyncDate);
    w->Date(v.lastSyncDate);
    size_t nameSize = w->Length8(SizeWithNul(v.userName));
    size_t passwordSize = w->Length8(v.password.size());
    w->SizedText(v.userName, nameSize);
    w->Bytes(v.password, passwordSize);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpSysInfo& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U32(v.romVersion);
    w->U32(v.localizationId);
    w->U8(v.pad);
    size_t productSize = w->Length8(v.productId.size());
    w->Bytes(v.productId, productSize);
    io.End();
  }
  // When decoding, present records whether argument 0x21 arrived; when encoding, hasVersions alone
  // decides whether it is written.
  if (auto* w = io.OptionalArgument(0x21, v.hasVersions)) {
    w->U16(v.dlpMajor);
    w->U16(v.dlpMinor);
    w->U16(v.compatibleMajor);
    w->U16(v.compatibleMinor);
    w->U32(v.maxRecordSize);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpSysDateTime& v) {
  if (auto* w = io.Argument(0x20)) {
    w->Date(v.dateTime);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpStorageInfo& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U8(v.lastCard);
    w->U8(v.more);
    w->U8(v.pad);
    size_t count = w->Length8(v.cards.size());
    // When decoding, the count byte sizes the vector (at most 255 entries); when encoding, the
    // vector's own size was written.
    if (Io::kReading) v.cards.resize(count);
    // Stops at the first entry that fails so a bad size cannot drive further reads.
    for (size_t i = 0; i < count && i < v.cards.size() && !w->failed(); ++i) VisitCardInfo(*w, v.cards[i]);
    io.End();
  }
  if (auto* w = io.OptionalArgument(0x21, v.hasDatabaseCounts)) {
    w->U16(v.romDatabaseCount);
    w->U16(v.ramDatabaseCount);
    for (uint32_t& word : v.reserved) w->U32(word);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpDatabaseList& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U16(v.lastIndex);
    w->U8(v.flags);
    size_t count = w->Length8(v.databases.size());
    if (Io::kReading) v.databases.resize(count);
    for (size_t i = 0; i < count && i < v.databases.size() && !w->failed(); ++i) {
      VisitDatabaseInfo(*w, v.databases[i]);
    }
    io.End();
  }
}

template <class Io, DlpFunction F>
void Visit(Io& io, DlpHandleAnswer<F>& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U8(v.handle);
    io.End();
  }
}

template <class Io, DlpFunction F>
void Visit(Io& io, DlpBlockAnswer<F>& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U16(v.blockSize);
    w->Rest(v.data);
    io.End();
  }
}

template <class Io, DlpFunction F>
void Visit(Io& io, DlpRecordAnswer<F>& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U32(v.recordId);
    w->U16(v.index);
    w->U16(v.size);
    w->U8(v.attributes);
    w->U8(v.category);
    w->Rest(v.data);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpWriteRecordAnswer& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U32(v.recordId);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpOpenDbInfo& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U16(v.recordCount);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpRecordIdList& v) {
  if (auto* w = io.Argument(0x20)) {
    size_t count = w->Length16(v.recordIds.size());
    if (Io::kReading) {
      // Never trust the count beyond the bytes that are there.
      if (count > w->Remaining() / 4) w->Fail();
      // Each id is 4 bytes: a count of 0xFFFF with 8 bytes left fails, since 8 / 4 = 2, and the
      // list stays empty instead of growing to 65535 entries.
      v.recordIds.resize(w->failed() ? 0 : count);
    }
    for (uint32_t& id : v.recordIds) w->U32(id);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpNetSyncInfoAnswer& v) {
  if (auto* w = io.Argument(0x20)) {
    w->U8(v.info.lanSyncOn);
    w->U8(v.pad);
    VisitNetSyncAddresses(*w, v.info);
    io.End();
  }
}

template <class Io>
void Visit(Io& io, DlpFindDbAnswer& v) {
  if (auto* w = io.OptionalArgument(0x20, v.hasInfo)) {
    w->U8(v.cardNo);
    w->U8(v.pad);
    w->U32(v.localId);
    w->U32(v.openRef);
    VisitDatabaseInfo(*w, v.info);
    io.End();
  }
  if (auto* w = io.OptionalArgument(0x21, v.hasSizes)) {
    w->U32(v.recordCount);
    w->U32(v.totalBytes);
    w->U32(v.dataBytes);
    // The three block sizes are taken as present only when at least 12 bytes, three 32-bit words,
    // remain after the counts; when encoding, hasBlockSizes decides.
    if (Io::kReading) v.hasBlockSizes = w->Remaining() >= 12;
    if (v.hasBlockSizes) {
      w->U32(v.appBlockSize);
      w->U32(v.sortBlockSize);
      w->U32(v.maxRecordSize);
    }
    io.End();
  }
}

template <class Io>
void Visit(Io&, std::monostate&) {}

// ---- Dispatch ----

template <class T, class = void>
struct HasArgumentId : std::false_type {};
// Answer types declare no kArgumentId, so the presence check below applies only to request types.
template <class T>
struct HasArgumentId<T, std::void_t<decltype(T::kArgumentId)>> : std::true_type {};

template <class T>
constexpr DlpFunction FunctionOf() {
  // std::monostate has no function of its own and is given 0.
  if constexpr (std::is_same_v<T, std::monostate>) {
    return static_cast<DlpFunction>(0);
  } else {
    return T::kFunction;
  }
}

// Decodes the envelope as the first alternative of Variant whose function
// matches and, for requests, whose identifying argument is present.
template <class Variant, size_t I = 0>
int DecodeAlternative(const DlpEnvelope& envelope, bool isRequest, Variant* out) {
  // Past the last alternative nothing matched: the function, or the argument form for that
  // function, is unknown.
  if constexpr (I == std::variant_size_v<Variant>) {
    return NetSyncUnsupported;
  } else {
    using T = std::variant_alternative_t<I, Variant>;
    bool matches = false;
    if constexpr (!std::is_same_v<T, std::monostate>) {
      matches = T::kFunction == envelope.function;
      if constexpr (HasArgumentId<T>::value) {
        // Requests with id 0 match on function alone; the others also need their identifying
        // argument present. Order decides ties: a CloseDB envelope with both 0x20 and 0x21 decodes
        // as DlpCloseDbRequest, which comes first in DlpRequest.
        if (matches && isRequest && T::kArgumentId != 0) {
          bool present = false;
          for (const DlpArgument& argument : envelope.arguments) present |= argument.id == T::kArgumentId;
          matches = present;
        }
      }
    }
    // For answers only the function is compared, so the first answer type of that function is
    // used.
    if (!matches) return DecodeAlternative<Variant, I + 1>(envelope, isRequest, out);
    // Decodes into a fresh value and moves it out only on success, so *out is left as it was on
    // failure.
    T value{};
    EnvelopeReader reader(envelope);
    Visit(reader, value);
    if (reader.failed()) return NetSyncMalformed;
    *out = std::move(value);
    return NetSyncOk;
  }
}

template <class Variant>
int EncodeArguments(const Variant& message, std::vector<uint8_t>* out, unsigned* count) {
  EnvelopeWriter writer(out);
  std::visit(
      [&writer](const auto& value) {
        // The writer only reads the fields; Visit takes them by reference
        // because the same code fills them when decoding.
        using T = std::decay_t<decltype(value)>;
        Visit(writer, const_cast<T&>(value));
      },
      message);
  *count = writer.count();
  // The count must fit the single byte the public encoders patch into payload[1].
  if (writer.failed() || writer.count() > 0xFF) return NetSyncCannotEncode;
  return NetSyncOk;
}

}  // namespace

DlpFunction DlpRequestFunction(const DlpRequest& request) {
  return std::visit([](const auto& value) { return FunctionOf<std::decay_t<decltype(value)>>(); }, request);
}

int EncodeDlpRequest(const DlpRequest& request, std::vector<uint8_t>* payload) {
  payload->clear();
  // Byte 0 is the function and byte 1 a placeholder for the argument count, filled in once the
  // arguments are written.
  payload->push_back(DlpRequestFunction(request));
  payload->push_back(0);
  unsigned count = 0;
  int status = EncodeArguments(request, payload, &count);
  if (status != NetSyncOk) {
    // A failed encode leaves an empty payload rather than a partial one.
    payload->clear();
    return status;
  }
  (*payload)[1] = static_cast<uint8_t>(count);
  return NetSyncOk;
}

// The request is reset before anything else so every failure leaves the default request.
int DecodeDlpRequest(const uint8_t* payload, size_t size, DlpRequest* request) {
  *request = DlpRequest();
  DlpEnvelope envelope;
  int status = DecodeDlpEnvelope(payload, size, false, &envelope);
  if (status != NetSyncOk) return status;
  // true: a request must carry its identifying argument to match an alternative.
  return DecodeAlternative(envelope, true, request);
}

int EncodeDlpResponse(const DlpResponse& response, std::vector<uint8_t>* payload) {
  payload->clear();
  DlpFunction bodyFunction =
      std::visit([](const auto& value) { return FunctionOf<std::decay_t<decltype(value)>>(); }, response.body);
  bool hasBody = !std::holds_alternative<std::monostate>(response.body);
  // Refuses a function that already has the response flag set, a body of another function, and a
  // body together with a nonzero error code.
  if ((response.function & kDlpResponseFlag) != 0 || (hasBody && bodyFunction != response.function) ||
      (hasBody && response.errorCode != 0)) {
    return NetSyncCannotEncode;
  }
  payload->push_back(static_cast<uint8_t>(response.function | kDlpResponseFlag));
  payload->push_back(0);
  // After the function and count bytes comes the big-endian 16-bit error code; the arguments
  // follow it.
  AppendBigEndian16(payload, response.errorCode);
  unsigned count = 0;
  int status = EncodeArguments(response.body, payload, &count);
  if (status != NetSyncOk) {
    payload->clear();
    return status;
  }
  (*payload)[1] = static_cast<uint8_t>(count);
  return NetSyncOk;
}

int DecodeDlpResponse(const uint8_t* payload, size_t size, DlpResponse* response) {
  *response = DlpResponse();
  DlpEnvelope envelope;
  int status = DecodeDlpEnvelope(payload, size, true, &envelope);
  if (status != NetSyncOk) return status;
  response->function = envelope.function;
  response->errorCode = envelope.errorCode;
  // An error answer keeps the monostate body and still succeeds; the caller reads errorCode.
  if (envelope.errorCode != 0) return NetSyncOk;
  status = DecodeAlternative(envelope, false, &response->body);
  // No answer type for this function means it gives no result, which is not an error.
  if (status == NetSyncUnsupported) {
    response->body = std::monostate();  // a function without a result
    return NetSyncOk;
  }
  if (status != NetSyncOk) {
    // A malformed body is dropped so the caller never sees a partial decode, while function and
    // errorCode stay set.
    response->body = std::monostate();
    return status;
  }
  return NetSyncOk;
}
