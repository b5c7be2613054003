/*
 * Keeps a whole file tree in one map from normalised absolute path to node, and answers file calls
 * from it with errno results. Each FileSystem call runs the same way: begin records it and works
 * out a requested failure, the body resolves its path or descriptor where it has one, and finish
 * stores the result in the record. Descriptors hold a path, not a node, so two descriptors on one
 * file share its bytes but keep their own offsets. Adding entries, requesting failures and
 * querying the state leave no record.
 */
#include "tests/support/fake_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace mervantic {

namespace {

// Descriptors 0 to 2 are standard input, output and error on POSIX, so files start after them.
constexpr int kFirstDescriptor = 3;
constexpr int kMaxSymlinkHops = 40;

/// The components of `path`, empty ones dropped.
std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) parts.emplace_back(path.substr(at, end - at));
    // After the last component this is size + 1, which ends the loop.
    at = end + 1;
  }
  return parts;
}

// The root is a special case because "/" + "/" + name would give "//name", a different key in
// nodes_.
std::string join(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// The root is its own parent, so ".." at "/" stays there: "/a/b" gives "/a", and both "/a" and "/"
// give "/".
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

FakeFileSystem::FakeFileSystem(std::string currentDirectory)
    : currentDirectory_(std::move(currentDirectory)) {
  // The root must be put in here, since addDirectory returns early for a path with no components.
  nodes_["/"] = Node{Kind::kDirectory, {}, {}, false, nextOrder_++};
  addDirectory(currentDirectory_);
}

std::string FakeFileSystem::absolute(std::string_view path) const {
  if (!path.empty() && path.front() == '/') return std::string(path);
  return currentDirectory_ + "/" + std::string(path);
}

// Works on the path as text and follows no symbolic links. Missing parents become directories; an
// entry already at the final path is replaced.
void FakeFileSystem::addNode(std::string_view path, Node node) {
  std::string current = "/";
  const std::vector<std::string> parts = split(absolute(path));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == ".") continue;
    if (parts[i] == "..") {
      current = parentOf(current);
      continue;
    }
    current = join(current, parts[i]);
    if (i + 1 == parts.size()) break;
    if (nodes_.find(current) == nodes_.end()) {
      nodes_[current] = Node{Kind::kDirectory, {}, {}, false, nextOrder_++};
    }
  }
  // Taken after the parents' numbers, and in place of the 0 the callers pass. An entry added again
  // gets a new number, so it moves to the end of entries().
  node.order = nextOrder_++;
  nodes_[current] = std::move(node);
}

void FakeFileSystem::addFile(std::string_view path, std::vector<std::uint8_t> bytes,
                             bool readOnly) {
  addNode(path, Node{Kind::kFile, std::move(bytes), {}, readOnly, 0});
}

void FakeFileSystem::addFile(std::string_view path, std::string_view bytes, bool readOnly) {
  addFile(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), readOnly);
}

void FakeFileSystem::addSpecialFile(std::string_view path, std::vector<std::uint8_t> bytes) {
  addNode(path, Node{Kind::kFile, std::move(bytes), {}, false, 0, true});
}

void FakeFileSystem::addDirectory(std::string_view path) {
  if (split(path).empty()) return;  // the root is always there
  // The lookup's error needs no test: a failed lookup names a missing entry or one that is not a
  // directory, so it cannot pass the check below.
  const auto found = nodes_.find(lookUp(path, true).path);
  if (found != nodes_.end() && found->second.kind == Kind::kDirectory) return;
  addNode(path, Node{Kind::kDirectory, {}, {}, false, 0});
}

// The target is kept as text and resolved at each lookup, so it need not exist yet.
void FakeFileSystem::addSymlink(std::string_view path, std::string_view target) {
  addNode(path, Node{Kind::kSymlink, {}, std::string(target), false, 0});
}

// Walks the path one component at a time, with the components still to come on a stack. A missing
// last component is not an error: the result is its path with error 0, which create needs, so
// callers must check nodes_ themselves. With `followLast` false a link in last place is returned
// as itself, unless the path ends in a slash.
FakeFileSystem::Lookup FakeFileSystem::lookUp(std::string_view path, bool followLast) const {
  const bool directoryOnly = path.size() > 1 && path.back() == '/';
  std::vector<std::string> pending = split(absolute(path));
  std::reverse(pending.begin(), pending.end());  // the next component is at the back
  std::string current = "/";
  int hops = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      current = parentOf(current);
      continue;
    }
    const std::string next = join(current, part);
    const bool last = pending.empty();
    const auto found = nodes_.find(next);
    if (found != nodes_.end() && found->second.kind == Kind::kSymlink &&
        (!last || followLast || directoryOnly)) {
      if (++hops > kMaxSymlinkHops) return Lookup{next, ELOOP};
      const std::string& target = found->second.target;
      // `current` is still the directory holding the link, so a relative target starts there. With
      // /fake/L pointing to "../data", "/fake/L/x" goes back to "/", then to "/data" and
      // "/data/x".
      if (!target.empty() && target.front() == '/') current = "/";
      std::vector<std::string> expanded = split(target);
      // Pushed in reverse so that the target's first component is popped next, before what
      // followed the link.
      for (auto it = expanded.rbegin(); it != expanded.rend(); ++it) pending.push_back(*it);
      continue;
    }
    if (!last) {
      if (found == nodes_.end()) return Lookup{next, ENOENT};
      if (found->second.kind != Kind::kDirectory) return Lookup{next, ENOTDIR};
    }
    current = next;
  }
  // A trailing slash asks for a directory. A missing name still passes with error 0.
  if (directoryOnly) {
    const auto found = nodes_.find(current);
    if (found != nodes_.end() && found->second.kind != Kind::kDirectory) {
      return Lookup{current, ENOTDIR};
    }
  }
  return Lookup{current, 0};
}

std::optional<std::vector<std::uint8_t>> FakeFileSystem::fileBytes(std::string_view path) const {
  const Lookup found = lookUp(path, false);
  const auto node = nodes_.find(found.path);
  // The error counts too: on ENOTDIR the returned path can name an existing file.
  if (found.error != 0 || node == nodes_.end() || node->second.kind != Kind::kFile) {
    return std::nullopt;
  }
  return node->second.bytes;
}

// -1 tells a missing file from an empty one, which gives 0.
std::int64_t FakeFileSystem::fileLength(std::string_view path) const {
  const auto bytes = fileBytes(path);
  return bytes ? static_cast<std::int64_t>(bytes->size()) : -1;
}

// A link whose target is missing still exists, as the last link is not followed.
bool FakeFileSystem::exists(std::string_view path) const {
  const Lookup found = lookUp(path, false);
  return found.error == 0 && nodes_.count(found.path) != 0;
}

std::vector<std::string> FakeFileSystem::entries(std::string_view path) const {
  const std::string directory = lookUp(path, true).path;
  std::vector<std::pair<std::uint64_t, std::string>> children;
  for (const auto& [name, node] : nodes_) {
    // The root is left out because parentOf gives "/" for it, which would list it as its own
    // child.
    if (name != "/" && parentOf(name) == directory) {
      children.emplace_back(node.order, name.substr(name.rfind('/') + 1));
    }
  }
  // Order numbers are unique, so the names never decide the sort.
  std::sort(children.begin(), children.end());
  std::vector<std::string> names;
  for (auto& child : children) names.push_back(std::move(child.second));
  return names;
}

void FakeFileSystem::failNth(Call call, int nth, int error) {
  injections_.push_back(Injection{call, nth, error, 0});
}

void FakeFileSystem::failAt(std::size_t callIndex, int error) { failuresAt_[callIndex] = error; }

void FakeFileSystem::shortWrite(std::size_t shortBy, int nth) {
  // Error 0 lets the write go ahead; only the shortfall reaches it, through begin.
  injections_.push_back(Injection{Call::kWrite, nth, 0, shortBy});
}

std::size_t FakeFileSystem::countOf(Call call) const {
  return static_cast<std::size_t>(std::count_if(
      calls_.begin(), calls_.end(), [call](const CallRecord& r) { return r.call == call; }));
}

std::vector<int> FakeFileSystem::openDescriptors() const {
  std::vector<int> open;
  for (const auto& entry : descriptors_) open.push_back(entry.first);
  return open;
}

std::string FakeFileSystem::pathOf(int descriptor) const {
  const auto found = descriptors_.find(descriptor);
  return found == descriptors_.end() ? std::string() : found->second.path;
}

// The record is added before a failure is chosen, so failed calls are counted and take an index as
// well. A failure set by index wins over the countdowns.
int FakeFileSystem::begin(Call call, std::string_view path, int descriptor, std::int64_t offset,
                          std::size_t count, std::size_t* shortBy) {
  const std::size_t index = calls_.size();
  calls_.push_back(CallRecord{call, std::string(path), descriptor, offset, count, FileResult{}});
  int error = 0;
  bool triggered = false;
  if (const auto at = failuresAt_.find(index); at != failuresAt_.end()) {
    error = at->second;
    triggered = true;
    failuresAt_.erase(at);
  }
  for (auto it = injections_.begin(); it != injections_.end();) {
    // Countdowns go on even when another failure has fired, so `nth` counts real calls. Of two
    // requests due at the same call the earlier one acts and the other is used up.
    if (it->call == call && --it->countdown == 0) {
      if (!triggered) {
        triggered = true;
        error = it->error;
        if (shortBy != nullptr) *shortBy = it->shortBy;
      }
      it = injections_.erase(it);
    } else {
      ++it;
    }
  }
  return error;
}

// Fills in the newest record, so no other recorded call may start between a begin and its finish.
FileResult FakeFileSystem::finish(FileResult result) {
  calls_.back().result = result;
  return result;
}

FakeFileSystem::Descriptor* FakeFileSystem::descriptorFor(int descriptor) {
  const auto found = descriptors_.find(descriptor);
  return found == descriptors_.end() ? nullptr : &found->second;
}

FileResult FakeFileSystem::open(const char* path, OpenAccess access) {
  if (const int error = begin(Call::kOpen, path, -1, 0, 0)) return finish({0, error});
  const Lookup found = lookUp(path, true);
  if (found.error != 0) return finish({0, found.error});
  const auto node = nodes_.find(found.path);
  // Needed besides the error test, since lookUp accepts a missing last component.
  if (node == nodes_.end()) return finish({0, ENOENT});
  if (node->second.kind == Kind::kDirectory && access != OpenAccess::kRead) {
    return finish({0, EISDIR});
  }
  if (node->second.readOnly && access != OpenAccess::kRead) return finish({0, EACCES});
  // The lowest free number is taken, as POSIX does, so a closed descriptor's number is used again.
  int descriptor = kFirstDescriptor;
  while (descriptors_.count(descriptor) != 0) ++descriptor;
  descriptors_[descriptor] = Descriptor{found.path, access, 0};
  return finish({descriptor, 0});
}

FileResult FakeFileSystem::create(const char* path, OpenAccess access) {
  if (const int error = begin(Call::kCreate, path, -1, 0, 0)) return finish({0, error});
  const std::size_t length = std::strlen(path);
  if (length > 1 && path[length - 1] == '/') return finish({0, EISDIR});  // as O_CREAT does
  // The last link is not followed, so even a link to nothing gives EEXIST, as with O_EXCL.
  const Lookup found = lookUp(path, false);
  if (found.error != 0) return finish({0, found.error});
  if (nodes_.count(found.path) != 0) return finish({0, EEXIST});
  nodes_[found.path] = Node{Kind::kFile, {}, {}, false, nextOrder_++};
  int descriptor = kFirstDescriptor;
  while (descriptors_.count(descriptor) != 0) ++descriptor;
  descriptors_[descriptor] = Descriptor{found.path, access, 0};
  return finish({descriptor, 0});
}

int FakeFileSystem::close(int descriptor) {
  const int injected = begin(Call::kClose, {}, descriptor, 0, 0);
  // A descriptor that is not open gives EBADF even when another error was requested.
  if (descriptors_.erase(descriptor) == 0) return finish({0, EBADF}).error;
  return finish({0, injected}).error;  // released even when it fails
}

FileResult FakeFileSystem::seek(int descriptor, std::int64_t offset, Whence whence) {
  if (const int error = begin(Call::kSeek, {}, descriptor, offset, 0)) return finish({0, error});
  Descriptor* open = descriptorFor(descriptor);
  if (open == nullptr) return finish({0, EBADF});
  const Node& node = nodes_[open->path];
  std::int64_t base = 0;
  if (whence == Whence::kCurrent) base = open->offset;
  if (whence == Whence::kEnd) base = static_cast<std::int64_t>(node.bytes.size());
  // Only a negative position fails, and it leaves the offset as it was; one past the end is
  // accepted without growing the file. From the end of 10 bytes, -4 gives 6 and -11 gives EINVAL.
  if (base + offset < 0) return finish({0, EINVAL});
  open->offset = base + offset;
  return finish({open->offset, 0});
}

FileResult FakeFileSystem::regularFileLength(int descriptor) {
  if (const int error = begin(Call::kRegularFileLength, {}, descriptor, 0, 0)) {
    return finish({0, error});
  }
  Descriptor* open = descriptorFor(descriptor);
  if (open == nullptr) return finish({0, EBADF});
  const Node& node = nodes_[open->path];
  const bool sized = node.kind == Kind::kFile && !node.special && !node.bytes.empty();
  // -1 is a successful answer here: the error stays 0.
  return finish({sized ? static_cast<std::int64_t>(node.bytes.size()) : -1, 0});
}

// Reads at the given offset; the position set by seek is neither used nor moved.
FileResult FakeFileSystem::read(int descriptor, std::uint8_t* data, std::size_t count,
                                std::int64_t offset) {
  if (const int error = begin(Call::kRead, {}, descriptor, offset, count))
    return finish({0, error});
  Descriptor* open = descriptorFor(descriptor);
  if (open == nullptr || open->access == OpenAccess::kWrite) return finish({0, EBADF});
  if (offset < 0) return finish({0, EINVAL});
  const Node& node = nodes_[open->path];
  if (node.kind == Kind::kDirectory) return finish({0, EISDIR});
  const auto start = static_cast<std::size_t>(offset);
  // End of file is 0 bytes and no error. The test also keeps the subtraction below from wrapping:
  // with 10 bytes, offset 8 and count 5, 2 bytes are read.
  if (start >= node.bytes.size()) return finish({0, 0});
  const std::size_t got = std::min(count, node.bytes.size() - start);
  std::memcpy(data, node.bytes.data() + start, got);
  return finish({static_cast<std::int64_t>(got), 0});
}

FileResult FakeFileSystem::write(int descriptor, const std::uint8_t* data, std::size_t count,
                                 std::int64_t offset) {
  std::size_t shortBy = 0;
  if (const int error = begin(Call::kWrite, {}, descriptor, offset, count, &shortBy))
    return finish({0, error});
  Descriptor* open = descriptorFor(descriptor);
  if (open == nullptr || open->access == OpenAccess::kRead) return finish({0, EBADF});
  if (offset < 0) return finish({0, EINVAL});
  Node& node = nodes_[open->path];
  // Held at 0 so the unsigned subtraction cannot wrap: with a shortfall of 8, a count of 10 writes
  // 2 bytes and a count of 5 writes none.
  const std::size_t put = count > shortBy ? count - shortBy : 0;
  if (put == 0) return finish({0, 0});
  const auto start = static_cast<std::size_t>(offset);
  // A write past the end fills the gap with zeros: 2 bytes at offset 10 in a 4-byte file make it
  // 12 long.
  if (node.bytes.size() < start + put) node.bytes.resize(start + put);
  std::memcpy(node.bytes.data() + start, data, put);
  return finish({static_cast<std::int64_t>(put), 0});
}

int FakeFileSystem::flush(int descriptor) {
  if (const int error = begin(Call::kFlush, {}, descriptor, 0, 0)) return finish({0, error}).error;
  // Bytes are in place as soon as write returns, so only the descriptor is checked.
  return finish({0, descriptorFor(descriptor) == nullptr ? EBADF : 0}).error;
}

int FakeFileSystem::listDirectory(const char* path, DirectoryVisitor& visitor) {
  if (const int error = begin(Call::kListDirectory, path, -1, 0, 0)) {
    return finish({0, error}).error;
  }
  const Lookup found = lookUp(path, true);
  if (found.error != 0) return finish({0, found.error}).error;
  const auto node = nodes_.find(found.path);
  if (node == nodes_.end()) return finish({0, ENOENT}).error;
  if (node->second.kind != Kind::kDirectory) return finish({0, ENOTDIR}).error;
  visitor.visitEntry(".", 1);
  visitor.visitEntry("..", 2);
  // The names live only until this loop ends, so a visitor must copy those it keeps.
  for (const std::string& name : entries(found.path)) visitor.visitEntry(name.data(), name.size());
  return finish({0, 0}).error;
}

FileResult FakeFileSystem::currentDirectoryDepth() {
  if (const int error = begin(Call::kCurrentDirectoryDepth, {}, -1, 0, 0)) {
    return finish({0, error});
  }
  // "/fake" gives 1 and "/" gives 0.
  return finish({static_cast<std::int64_t>(split(currentDirectory_).size()), 0});
}

}  // namespace mervantic
