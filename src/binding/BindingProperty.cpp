// BindingProperty and BindingResult: the dynamic value, its payloads in the
// tree's arena, deep copy, and the loose readings.
#include "binding/BindingProperty.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <utility>

#include "binding/Base64.h"
#include "binding/InternedString.h"
#include "binding/MemberTree.h"
#include "binding/PropertyArena.h"

namespace qor {

namespace {

using Kind = BindingPropertyKind;

// The cap on a collection's element count, checked by growElements, element and reserve before
// memory is asked for; it keeps counts within ElementArray's 32-bit size and capacity, and a
// larger request throws std::length_error.
constexpr std::size_t kMaxElements = 268435455;

// Collection payload. The element array lives on the general heap and is
// relocated bytewise when it grows: values hold no pointers to themselves.
struct ElementArray {
  // The link must stay the first member: the destructor turns a chain link straight back into its
  // payload by a cast, which the static_assert on offsets below enforces.
  PropertyArena::HeapLink link;  // first: the chain's links are the payloads
  // Memory from std::realloc, outside the arena, so it is freed explicitly by releasePayload and
  // by a root's destructor.
  BindingProperty* data;
  // size counts constructed elements, capacity the slots allocated; elements from size up to
  // capacity are raw memory.
  std::uint32_t size;
  std::uint32_t capacity;
};

using BlobBytes = std::vector<std::uint8_t>;

// Blob payload: the growable byte array, chained like element arrays.
struct BlobPayload {
  PropertyArena::HeapLink link;
  // The vector's storage is on the general heap and the payload sits in a raw arena slot, so its
  // destructor is run by hand wherever a blob goes away.
  BlobBytes bytes;
};

inline const BlobBytes& blobBytes(const void* payload) noexcept {
  return static_cast<const BlobPayload*>(payload)->bytes;
}

// These checks hold the layout the arena relies on: a value is 24 bytes on 64-bit targets and 16
// on 32-bit ones, and every payload fits one arena slot.
static_assert(sizeof(BindingProperty) == (sizeof(void*) == 8 ? 24 : 16));
static_assert(sizeof(ElementArray) <= PropertyArena::kMaxSlot && sizeof(BlobPayload) <= PropertyArena::kMaxSlot);
static_assert((sizeof(void*) != 8 || sizeof(MemberNode) == 48) && sizeof(MemberTree) <= PropertyArena::kMaxSlot);
static_assert(offsetof(ElementArray, link) == 0 && offsetof(BlobPayload, link) == 0);

// A blob payload in `arena` whose bytes are built from `args`, chained so that
// a discarded tree frees them; the slot goes back if building them throws.
template <typename... Args>
BlobPayload* newBlob(PropertyArena& arena, Args&&... args) {
  // A raw slot; the vector is built into it in place, and the payload is linked into the blob
  // chain only after that succeeds, so the chain never holds an unbuilt vector.
  auto* blob = arena.allocateFor<BlobPayload>();
  try {
    new (&blob->bytes) BlobBytes(std::forward<Args>(args)...);
  } catch (...) {
    arena.deallocateFor(blob);
    throw;
  }
  arena.linkHeapPayload(PropertyArena::kBlobs, &blob->link);
  return blob;
}

// Relies on the kind order that kindName lists: Empty, Bool, Signed, Unsigned and Float come
// first; they live wholly in value_ with no payload, so copying them is a bitwise copy.
inline bool isScalar(Kind k) noexcept { return k <= Kind::Float; }

// The shared empty value that lookups return when the kind, index or name does not match;
// constinit has it ready before any dynamic initialization runs.
constinit const BindingProperty gEmptyValue;

}  // namespace

const char* kindName(BindingPropertyKind kind) { return kindName(static_cast<std::uint8_t>(kind)); }

const char* kindName(std::uint8_t kind) {
  // The order follows the kinds' numbering; an out-of-range number gives an empty name.
  static constexpr const char* kNames[] = {"empty",  "bool", "signed", "unsigned",   "float",
                                           "string", "blob", "enum",   "collection", "structure"};
  return kind < std::size(kNames) ? kNames[kind] : "";
}

const BindingProperty& BindingProperty::emptyValue() noexcept { return gEmptyValue; }

// ---- Lifetime ----

BindingProperty::~BindingProperty() {
  // Only a value that owns its arena frees the whole tree this way; elements of a collection are
  // not destroyed one by one, since all their payloads lie in the same arena or its chains.
  if (ownsArena_ && arena_) {
    // The whole tree goes with the arena: slots and strings are dropped
    // wholesale, and the general-heap memory of its element arrays and blobs
    // is found through the arena's chains, so no value needs a visit.
    for (auto* link = arena_->heapPayloads(PropertyArena::kElementArrays); link; link = link->next)
      std::free(reinterpret_cast<ElementArray*>(link)->data);
    for (auto* link = arena_->heapPayloads(PropertyArena::kBlobs); link; link = link->next)
      reinterpret_cast<BlobPayload*>(link)->bytes.~BlobBytes();
    // The arena goes last: the chain links walked above live in its slots.
    delete arena_;
  } else {
    // A value living in another value's arena gives back just its own payload.
    reset();
  }
}

PropertyArena& BindingProperty::ensureArena() {
  // Created on first need, so scalar and empty values never allocate an arena.
  if (!arena_) arena_ = new PropertyArena();
  return *arena_;
}

void BindingProperty::expectStrings(std::size_t estimate) { ensureArena().expectStrings(estimate); }

void BindingProperty::reset() noexcept {
  // The value is marked empty before its old payload is released, so nothing reached during the
  // release sees this value still pointing at a payload being torn down.
  const Kind kind = kind_;
  const Value value = value_;
  kind_ = Kind::Empty;
  value_.u = 0;
  releasePayload(arena_, kind, value);
}

// Static with the arena passed in, so callers can release contents they have already detached from
// the value; Empty and scalar kinds hold nothing to free.
void BindingProperty::releasePayload(PropertyArena* arena, Kind kind, Value value) noexcept {
  switch (kind) {
    case Kind::String:
      // Strings are released by count rather than freed, since interned records can be shared by
      // other values in the arena.
      arena->release(static_cast<InternedString*>(value.p));
      break;
    case Kind::Blob: {
      auto* blob = static_cast<BlobPayload*>(value.p);
      // Unlinked before being destroyed, so a root's destructor walking the blob chain never meets
      // a freed blob.
      arena->unlinkHeapPayload(PropertyArena::kBlobs, &blob->link);
      blob->bytes.~BlobBytes();
      arena->deallocateFor(blob);
      break;
    }
    case Kind::Enum:
      arena->deallocateFor(static_cast<EnumPayload*>(value.p));
      break;
    case Kind::Collection: {
      auto* array = static_cast<ElementArray*>(value.p);
      // Each element is destroyed in turn because it may own payloads of its own; only then is the
      // raw array freed.
      for (std::uint32_t i = 0; i < array->size; ++i) array->data[i].~BindingProperty();
      std::free(array->data);
      arena->unlinkHeapPayload(PropertyArena::kElementArrays, &array->link);
      arena->deallocateFor(array);
      break;
    }
    case Kind::Structure: {
      auto* tree = static_cast<MemberTree*>(value.p);
      // Each node's interned name is released, its value destroyed and its slot returned, leaving
      // the tree empty before its own slot goes back.
      tree->drain([arena](MemberNode* node) {
        arena->release(node->name());
        node->value.~BindingProperty();
        arena->deallocateFor(node);
      });
      arena->deallocateFor(tree);
      break;
    }
    default:
      break;
  }
}

// ---- Copy and move ----

BindingProperty::BindingProperty(const BindingProperty& other) { copyFrom(other); }

BindingProperty& BindingProperty::operator=(const BindingProperty& other) {
  if (this != &other) copyFrom(other);
  return *this;
}

// The copy is built apart and installed whole, so the destination is never
// left half-built and a source inside the destination (or the destination
// inside the source) is read before anything of it is released.
void BindingProperty::copyFrom(const BindingProperty& other) {
  // A scalar source needs no arena: its bits are copied and the old payload released afterwards.
  if (isScalar(other.kind_)) {
    const Kind kind = kind_;
    const Value value = value_;
    kind_ = other.kind_;
    value_ = other.value_;
    releasePayload(arena_, kind, value);
    return;
  }
  PropertyArena* arena = &ensureArena();
  // A whole tree copied into a fresh arena: size the string table once.
  if (other.ownsArena_ && other.arena_ && arena->stringCount() == 0)
    arena->reserveStrings(other.arena_->stringCount());
  // A non-owning value in this arena; if copyContents throws, its destructor releases the partial
  // copy and this value stays as it was.
  BindingProperty built(arena, false);
  built.copyContents(other);
  const Kind kind = kind_;
  const Value value = value_;
  kind_ = built.kind_;
  value_ = built.value_;
  // Emptying it hands the payload over, so its destructor releases nothing that this value now
  // holds.
  built.kind_ = Kind::Empty;
  releasePayload(arena, kind, value);
}

// Deep copy into this value, which is empty and has its arena.
void BindingProperty::copyContents(const BindingProperty& other) {
  // Precondition: this value is empty and has an arena; collections and structures recurse element
  // by element and member by member.
  switch (other.kind_) {
    case Kind::String: {
      const auto* record = static_cast<const InternedString*>(other.value_.p);
      // The source's stored hash is reused, so the text is not hashed again.
      value_.p = arena_->intern(record->view(), record->hash);
      kind_ = Kind::String;
      break;
    }
    case Kind::Blob: {
      value_.p = newBlob(*arena_, blobBytes(other.value_.p));
      kind_ = Kind::Blob;
      break;
    }
    case Kind::Enum: {
      auto* payload = arena_->allocateFor<EnumPayload>();
      *payload = *static_cast<const EnumPayload*>(other.value_.p);
      value_.p = payload;
      kind_ = Kind::Enum;
      break;
    }
    case Kind::Collection: {
      const auto* source = static_cast<const ElementArray*>(other.value_.p);
      makeCollection();
      reserve(source->size);
      auto* array = static_cast<ElementArray*>(value_.p);
      for (std::uint32_t i = 0; i < source->size; ++i) {
        // Each element is built and counted before its contents are copied, so if copying throws,
        // size covers exactly the constructed elements and releasing the array destroys them all.
        new (&array->data[i]) BindingProperty(arena_, false);
        ++array->size;
        array->data[i].copyContents(source->data[i]);
      }
      break;
    }
    case Kind::Structure: {
      const auto* source = static_cast<const MemberTree*>(other.value_.p);
      makeStructure();
      auto* tree = static_cast<MemberTree*>(value_.p);
      tree->cloneFrom(
          *source,
          [this](const MemberNode& from) {
            return newMember(arena_->intern(from.name()->view(), from.name()->hash));
          },
          [](MemberNode& node, const MemberNode& from) { node.value.copyContents(from.value); });
      break;
    }
    default:
      // Empty and scalar kinds are copied bitwise.
      value_ = other.value_;
      kind_ = other.kind_;
      break;
  }
}

BindingProperty::BindingProperty(BindingProperty&& other) noexcept { *this = std::move(other); }

BindingProperty& BindingProperty::operator=(BindingProperty&& other) noexcept {
  if (this == &other) return *this;
  // Two roots trade arenas and payloads whole; the source then holds this value's old arena and
  // releases the old payload into it.
  if (ownsArena_ && other.ownsArena_) {
    std::swap(value_, other.value_);
    std::swap(arena_, other.arena_);
    std::swap(kind_, other.kind_);
    other.reset();
    return *this;
  }
  // Not two roots: deep copy. The source is reset before the old contents
  // are released, so either may lie inside the other.
  const Kind kind = kind_;
  const Value value = value_;
  // For a scalar source this is the current arena; when ensureArena has to create one, the old
  // contents were scalar or empty and have nothing to release.
  PropertyArena* arena = arena_;
  if (isScalar(other.kind_)) {
    kind_ = other.kind_;
    value_ = other.value_;
  } else {
    arena = &ensureArena();
    BindingProperty built(arena, false);
    built.copyContents(other);
    kind_ = built.kind_;
    value_ = built.value_;
    built.kind_ = Kind::Empty;
  }
  other.reset();
  releasePayload(arena, kind, value);
  return *this;
}

// ---- Setters ----

void BindingProperty::setBool(bool v) {
  reset();
  // The whole word is cleared first, so the bytes beyond the bool are zero rather than what an
  // earlier kind left.
  value_.u = 0;
  value_.b = v;
  kind_ = Kind::Bool;
}

void BindingProperty::setInt64(std::int64_t v) {
  reset();
  value_.i = v;
  kind_ = Kind::Signed;
}

void BindingProperty::setUint64(std::uint64_t v) {
  reset();
  value_.u = v;
  kind_ = Kind::Unsigned;
}

void BindingProperty::setDouble(double v) {
  reset();
  value_.d = v;
  kind_ = Kind::Float;
}

// A null pointer sets the empty string.
void BindingProperty::setString(const char* text) { setString(text ? std::string_view(text) : std::string_view()); }

void BindingProperty::setString(std::string_view text) {
  // Interned before the old contents go: the text may be one of them.
  InternedString* record = ensureArena().intern(text);
  reset();
  value_.p = record;
  kind_ = Kind::String;
}

void BindingProperty::setString(std::string_view text, std::uint32_t hash) {
  // The caller supplies the hash, so the arena does not compute it again.
  InternedString* record = ensureArena().internHashed(text, hash);
  reset();
  value_.p = record;
  kind_ = Kind::String;
}

bool BindingProperty::setStringIfRecent(std::string_view text) {
  // The empty text uses the shared empty record and needs no arena; when internRecent finds no
  // record, false is returned and the value is left unchanged.
  InternedString* record = text.empty() ? InternedString::emptyRecord() : ensureArena().internRecent(text);
  if (!record) return false;
  reset();
  value_.p = record;
  kind_ = Kind::String;
  return true;
}

void BindingProperty::prefetchString(std::uint32_t hash) const noexcept {
  if (arena_) arena_->prefetchEntry(hash);
}

void BindingProperty::setBlob(const void* data, std::size_t size) {
  const auto* first = static_cast<const std::uint8_t*>(data);
  // Null data gives an empty blob whatever `size` says.
  BlobPayload* blob = newBlob(ensureArena(), first, first + (data ? size : 0));
  reset();
  value_.p = blob;
  kind_ = Kind::Blob;
}

void BindingProperty::setBlob(std::vector<std::uint8_t>&& source) {
  BlobPayload* blob = newBlob(ensureArena(), std::move(source));
  // Cleared so the caller's vector is left empty after the move.
  source.clear();
  reset();
  value_.p = blob;
  kind_ = Kind::Blob;
}

void BindingProperty::setEnum(std::int32_t v, const StaticType* type) {
  // The payload is made before the old contents are released, so a failed allocation leaves the
  // value unchanged.
  auto* payload = ensureArena().allocateFor<EnumPayload>();
  payload->value = v;
  payload->type = type;
  reset();
  value_.p = payload;
  kind_ = Kind::Enum;
}

void BindingProperty::makeCollection() {
  // An existing collection is kept with its elements; otherwise a new empty array, with null data,
  // is linked into the chain before the old contents go.
  if (kind_ == Kind::Collection) return;
  auto* array = ensureArena().allocateFor<ElementArray>();
  *array = ElementArray{{}, nullptr, 0, 0};
  arena_->linkHeapPayload(PropertyArena::kElementArrays, &array->link);
  reset();
  value_.p = array;
  kind_ = Kind::Collection;
}

void BindingProperty::makeStructure() {
  if (kind_ == Kind::Structure) return;
  PropertyArena& arena = ensureArena();
  // The tree is built in place in a raw arena slot.
  auto* tree = new (arena.allocateFor<MemberTree>()) MemberTree();
  reset();
  value_.p = tree;
  kind_ = Kind::Structure;
}

// ---- Accessors ----

std::size_t BindingProperty::size() const noexcept {
  // Example: a string counts its bytes, a blob its bytes, a collection its elements and a
  // structure its members; scalars and enums count 1 and Empty 0.
  switch (kind_) {
    case Kind::Empty:
      return 0;
    case Kind::String:
      return static_cast<const InternedString*>(value_.p)->size;
    case Kind::Blob:
      return blobBytes(value_.p).size();
    case Kind::Collection:
      return static_cast<const ElementArray*>(value_.p)->size;
    case Kind::Structure:
      return static_cast<const MemberTree*>(value_.p)->size();
    default:
      return 1;
  }
}

// Strict readings: no conversion between kinds, so asInt64 on an Unsigned 5 returns def.
bool BindingProperty::asBool(bool def) const noexcept { return kind_ == Kind::Bool ? value_.b : def; }
std::int64_t BindingProperty::asInt64(std::int64_t def) const noexcept { return kind_ == Kind::Signed ? value_.i : def; }
std::uint64_t BindingProperty::asUint64(std::uint64_t def) const noexcept {
  return kind_ == Kind::Unsigned ? value_.u : def;
}
double BindingProperty::asDouble(double def) const noexcept { return kind_ == Kind::Float ? value_.d : def; }

std::string_view BindingProperty::asString(std::string_view def) const noexcept {
  return kind_ == Kind::String ? static_cast<const InternedString*>(value_.p)->view() : def;
}

std::span<const std::uint8_t> BindingProperty::asBlob() const noexcept {
  if (kind_ != Kind::Blob) return {};
  const BlobBytes& bytes = blobBytes(value_.p);
  return {bytes.data(), bytes.size()};
}

const EnumPayload* BindingProperty::asEnum() const noexcept {
  return kind_ == Kind::Enum ? static_cast<const EnumPayload*>(value_.p) : nullptr;
}

std::string BindingProperty::asText() const {
  switch (kind_) {
    case Kind::Bool:
      return value_.b ? "true" : "false";
    case Kind::Signed:
      return std::to_string(value_.i);
    case Kind::Unsigned:
      return std::to_string(value_.u);
    case Kind::Float: {
      char small[64];
      // "%f" prints six decimals, so 2.5 becomes "2.500000"; only magnitudes that need 64 or more
      // characters take the longer path.
      const int n = std::snprintf(small, sizeof small, "%f", value_.d);
      if (n < 0) return {};
      if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
      // Large magnitudes print every integral digit.
      std::string text(static_cast<std::size_t>(n), '\0');
      // size()+1 lets snprintf write its terminator into the byte std::string keeps past its size.
      std::snprintf(text.data(), text.size() + 1, "%f", value_.d);
      return text;
    }
    case Kind::String:
      return std::string(asString());
    case Kind::Blob:
      return base64Encode(asBlob());
    case Kind::Enum:
      return std::to_string(static_cast<const EnumPayload*>(value_.p)->value);
    default:
      return {};
  }
}

bool BindingProperty::asTruth() const noexcept {
  switch (kind_) {
    case Kind::Bool:
      return value_.b;
    case Kind::Signed:
    case Kind::Unsigned:
      // Signed and Unsigned share the word, so reading it unsigned tests either for zero.
      return value_.u != 0;
    case Kind::Float:
      return value_.d != 0.0;  // NaN compares unequal, so it counts as true
    case Kind::String: {
      const std::string_view s = asString();
      // Only the exact texts "true" and "1" count; "TRUE" or "yes" are false.
      return s == "true" || s == "1";
    }
    case Kind::Enum:
      return static_cast<const EnumPayload*>(value_.p)->value != 0;
    case Kind::Blob:
    case Kind::Collection:
    case Kind::Structure:
      return size() != 0;
    default:
      return false;
  }
}

// ---- Collections ----

const BindingProperty& BindingProperty::get(std::size_t index) const noexcept {
  // A wrong kind or an index past the end gives the shared empty value, never an error.
  if (kind_ != Kind::Collection) return gEmptyValue;
  const auto* array = static_cast<const ElementArray*>(value_.p);
  return index < array->size ? array->data[index] : gEmptyValue;
}

void BindingProperty::growElements(std::size_t count) {
  auto* array = static_cast<ElementArray*>(value_.p);
  if (count > kMaxElements) throw std::length_error("BindingProperty collection too long");
  // Doubling from a minimum of 4, capped, then raised to `count`: capacity 4 asked for 5 grows to
  // 8, capacity 0 asked for 10 grows to 10.
  std::size_t capacity = array->capacity < 4 ? 4 : std::size_t{array->capacity} * 2;
  if (capacity > kMaxElements) capacity = kMaxElements;
  if (capacity < count) capacity = count;
  void* data = std::realloc(static_cast<void*>(array->data), capacity * sizeof(BindingProperty));
  // On failure realloc leaves the old array in place, so the collection stays intact when
  // bad_alloc is thrown.
  if (!data) throw std::bad_alloc();
  array->data = static_cast<BindingProperty*>(data);
  array->capacity = static_cast<std::uint32_t>(capacity);
}

BindingProperty& BindingProperty::element(std::size_t index) {
  // A value that is not a collection is replaced by an empty one first.
  makeCollection();
  auto* array = static_cast<ElementArray*>(value_.p);
  if (index < array->size) return array->data[index];
  if (index >= array->capacity) {
    if (index >= kMaxElements) throw std::length_error("BindingProperty collection too long");
    growElements(index + 1);
  }
  // Gaps are filled with empty values: a collection of 2 asked for index 5 gets elements 2 to 5
  // and size 6.
  for (std::size_t i = array->size; i <= index; ++i) new (&array->data[i]) BindingProperty(arena_, false);
  array->size = static_cast<std::uint32_t>(index + 1);
  return array->data[index];
}

BindingProperty& BindingProperty::append() { return element(size()); }

// A no-op on other kinds; unlike growElements it allocates exactly `count` slots.
void BindingProperty::reserve(std::size_t count) {
  if (kind_ != Kind::Collection) return;
  if (count > kMaxElements) throw std::length_error("BindingProperty collection too long");
  auto* array = static_cast<ElementArray*>(value_.p);
  if (count <= array->capacity) return;
  void* data = std::realloc(static_cast<void*>(array->data), count * sizeof(BindingProperty));
  if (!data) throw std::bad_alloc();
  array->data = static_cast<BindingProperty*>(data);
  array->capacity = static_cast<std::uint32_t>(count);
}

std::span<BindingProperty> BindingProperty::elements() noexcept {
  if (kind_ != Kind::Collection) return {};
  auto* array = static_cast<ElementArray*>(value_.p);
  return {array->data, array->size};
}

std::span<const BindingProperty> BindingProperty::elements() const noexcept {
  if (kind_ != Kind::Collection) return {};
  const auto* array = static_cast<const ElementArray*>(value_.p);
  return {array->data, array->size};
}

// ---- Structures ----

const BindingProperty& BindingProperty::get(std::string_view name) const noexcept {
  if (kind_ != Kind::Structure) return gEmptyValue;
  const MemberNode* node = static_cast<const MemberTree*>(value_.p)->find(name);
  return node ? node->value : gEmptyValue;
}

bool BindingProperty::hasMember(std::string_view name) const noexcept {
  return kind_ == Kind::Structure && static_cast<const MemberTree*>(value_.p)->find(name) != nullptr;
}

BindingProperty& BindingProperty::member(std::string_view name) {
  // A value that is not a structure is replaced by an empty structure first.
  makeStructure();
  auto& tree = *static_cast<MemberTree*>(value_.p);
  MemberTree::InsertPath path;
  // The search records where a new node would go, so a missing name is inserted without searching
  // again.
  if (MemberNode* found = tree.findOrPath(name, path)) return found->value;
  MemberNode* node = newMember(arena_->intern(name));
  tree.insertAt(path, node);
  return node->value;
}

// A new member node of this tree named by `key` (a counted record, given
// back if no slot can be had), holding an empty value; it is not linked yet.
MemberNode* BindingProperty::newMember(InternedString* key) {
  MemberNode* node;
  // If no slot can be had, the key's count is given back before the exception leaves.
  try {
    node = arena_->allocateFor<MemberNode>();
  } catch (...) {
    arena_->release(key);
    throw;
  }
  // The name record is kept as an integer in nameBits, which MemberNode::name reads back.
  node->nameBits = reinterpret_cast<std::uintptr_t>(key);
  new (&node->value) BindingProperty(arena_, false);
  return node;
}

void BindingProperty::visitMembers(const MemberVisitor& visitor) const {
  if (kind_ != Kind::Structure) return;
  static_cast<const MemberTree*>(value_.p)->forEach(
      [&](MemberNode& node) { visitor.visit(visitor.context, node.name()->view(), node.value); });
}

// ---- BindingResult ----

void BindingResult::setError(std::string_view message) {
  // The message may be a view into the value being replaced.
  std::string text(message);
  value.reset();
  ok = false;
  // The error lives as the member "error" of a structure, where errorText reads it back.
  value.member("error").setString(text);
}

std::string_view BindingResult::errorText() const noexcept {
  // A successful result reports no error text, even if an "error" member is present.
  if (ok) return {};
  return value.get("error").asString();
}

}  // namespace qor
