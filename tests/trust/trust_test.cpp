// The host's key file, the hosts a client remembers, and the private files
// that hold them, in a temp folder of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/test_support.h"
#include "trust/hostidentity.h"
#include "trust/knownhosts.h"
#include "trust/privatefiles.h"

namespace {
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Files made while the process lets everybody read what it creates.
class OpenUmask {
 public:
  OpenUmask() : old(umask(0)) {}
  ~OpenUmask() { umask(old); }

 private:
  mode_t old;
};
}  // namespace

TEST(HostIdentity, MadeOnceReadableByTheUserAloneAndKeptAcrossStarts) {
  TempDir dir;
  OpenUmask umaskZero;
  const std::string folder = dir.File("data/jaselo");
  HostIdentity first, second;
  std::string error;
  ASSERT_TRUE(LoadOrMakeHostIdentity(folder, first, error)) << error;
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(folder + "/" + HOST_KEY_FILE), 0600u);
  ASSERT_TRUE(LoadOrMakeHostIdentity(folder, second, error)) << error;
  EXPECT_EQ(second.key, first.key);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no temporary file stays";

  // A damaged file is not replaced by a new key behind the users' backs.
  std::ofstream(folder + "/" + HOST_KEY_FILE) << "-----BEGIN PRIVATE KEY-----\n";
  EXPECT_FALSE(LoadOrMakeHostIdentity(folder, second, error));
  EXPECT_EQ(Slurp(folder + "/" + HOST_KEY_FILE), "-----BEGIN PRIVATE KEY-----\n");
}

TEST(KeyDigest, ShortFormAndItsGroups) {
  const auto key = KeyDigest::FromHex("3f2a9c0177b4e0d2" + std::string(48, '0'));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ShortHex(), "3F2A9C0177B4E0D2");
  EXPECT_EQ(key->Grouped(), "3F2A 9C01 77B4 E0D2");
  EXPECT_TRUE(key->MatchesShort("3f2a9c0177b4e0d2"));
  EXPECT_FALSE(key->MatchesShort("3F2A9C0177B4E0D"));
  EXPECT_EQ(KeyDigest::FromHex(key->Hex()), key);
  EXPECT_FALSE(KeyDigest::FromHex(std::string(63, 'A') + "G"));
}

TEST(KnownHosts, RemembersReplacesAndForgetsALineDeletedByHand) {
  TempDir dir;
  OpenUmask umaskZero;
  const std::string path = dir.File("data/jaselo/") + KNOWN_HOSTS_FILE;
  KnownHosts known(path);
  const KeyDigest a = *KeyDigest::FromHex(std::string(64, 'A')), b = *KeyDigest::FromHex(std::string(64, 'B'));
  const auto state = [&](const char* address, uint16_t port) { return known.Look(address, port).state; };
  std::string error;
  EXPECT_EQ(state("192.0.2.10", 27015), HostEntry::State::NotMet);
  ASSERT_TRUE(known.Remember("192.0.2.10", 27015, a, error)) << error;
  ASSERT_TRUE(known.Remember("192.0.2.11", 27015, a, error)) << error;
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(known.Look("192.0.2.10", 27015).key, a);
  EXPECT_EQ(state("192.0.2.10", 27016), HostEntry::State::NotMet) << "a host is an address and a port";

  // Lines of the user's own stay where they are.
  std::ofstream(path, std::ios::app) << "# the projector\n";
  ASSERT_TRUE(known.Remember("192.0.2.10", 27015, b, error)) << error;
  const std::string text = Slurp(path);
  EXPECT_NE(text.find("192.0.2.10 27015 " + b.Hex() + "\n192.0.2.11 27015 " + a.Hex() + "\n# the projector\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(known.Look("192.0.2.10", 27015).key, b);

  std::ofstream(path) << "192.0.2.11 27015 " << a.Hex() << "\n";
  EXPECT_EQ(state("192.0.2.10", 27015), HostEntry::State::NotMet);

  // A line that names the host and cannot be read is no absence of the host;
  // remembering a key replaces it.
  std::ofstream(path, std::ios::app) << "192.0.2.10 27015 " << a.Hex() << " # the projector\n"
                                     << "192.0.2.12 27015 " << a.Hex().substr(0, 40) << "\n";
  EXPECT_EQ(known.Look("192.0.2.10", 27015).line, 2u);
  EXPECT_EQ(state("192.0.2.10", 27015), HostEntry::State::BadLine);
  EXPECT_EQ(state("192.0.2.12", 27015), HostEntry::State::BadLine) << "a cut key";
  ASSERT_TRUE(known.Remember("192.0.2.10", 27015, b, error)) << error;
  EXPECT_EQ(known.Look("192.0.2.10", 27015).key, b);

  // A file that cannot be read says nothing of any host.
  std::ofstream(path) << std::string(1024 * 1024 + 1, '#');
  EXPECT_EQ(state("192.0.2.10", 27015), HostEntry::State::Unreadable);
  EXPECT_FALSE(known.Remember("192.0.2.10", 27015, b, error));
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  const HostEntry folder = known.Look("192.0.2.10", 27015);
  EXPECT_EQ(folder.state, HostEntry::State::Unreadable);
  EXPECT_NE(folder.reason.find(path), std::string::npos) << folder.reason;
}

TEST(PrivateFiles, AFailedWriteLeavesNothingBehind) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(WritePrivateFile(dir.File("missing/known-hosts"), "x", error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
}
