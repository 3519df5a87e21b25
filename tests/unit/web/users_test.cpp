#include "web/users.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace kv::web {
namespace {

TEST(WebUsers, HashesAreSaltedYescryptAndCheck) {
  std::string error;
  const std::string a = HashPassword("correct horse", error);
  const std::string b = HashPassword("correct horse", error);
  ASSERT_TRUE(a.starts_with("$y$")) << a << error;
  EXPECT_NE(a, b);  // a fresh salt each time
  EXPECT_TRUE(CheckPassword("correct horse", &a));
  EXPECT_TRUE(CheckPassword("correct horse", &b));
  EXPECT_FALSE(CheckPassword("correct horsE", &a));
  EXPECT_FALSE(CheckPassword("", &a));
  EXPECT_FALSE(CheckPassword("correct horse", nullptr));  // an unknown user
  const std::string broken = "$y$garbage";
  EXPECT_FALSE(CheckPassword("correct horse", &broken));
}

TEST(WebUsers, OnlyNamesAndSlowHashesAreTaken) {
  const UsersRead read = ParseUsers(
      "# users\n"
      "ann:$y$j9T$abcdefghijklmnop$qrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRS\n"
      "bob:plaintext\n"
      "carl:$1$abcdefgh$md5isfastandnotused12\n"
      "Dora:$y$j9T$abcdefghijklmnop$qrstuvwxyz\n"
      "ann:$y$j9T$abcdefghijklmnop$again\n"
      "no-colon\n");
  EXPECT_EQ(read.hashes.size(), 1u);
  EXPECT_TRUE(read.hashes.contains("ann"));
  EXPECT_EQ(read.problems.size(), 5u);
  for (const char* name : {"a", "_svc", "ann.b-c_9"}) EXPECT_TRUE(ValidUserName(name)) << name;
  for (const std::string& name :
       {std::string(), std::string("9a"), std::string("Ann"), std::string("a b"), std::string("a:b"),
        std::string("a/b"), std::string("../x"), std::string(33, 'a')})
    EXPECT_FALSE(ValidUserName(name)) << name;
}

TEST(WebUsers, StoredAtomicallyWithMode0600AndReplaced) {
  test::TempDir dir;
  const std::string path = (dir / "users").string();
  std::string error;
  ASSERT_TRUE(StoreUser(path, "ann", "$y$j9T$first$0123456789", error)) << error;
  ASSERT_TRUE(StoreUser(path, "bob", "$y$j9T$bobs$0123456789", error)) << error;
  ASSERT_TRUE(StoreUser(path, "ann", "$y$j9T$second$0123456789", error)) << error;
  EXPECT_EQ(dir.Read("users"), "bob:$y$j9T$bobs$0123456789\nann:$y$j9T$second$0123456789\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
  UsersRead read;
  ASSERT_TRUE(ReadUsersFile(path, read, error)) << error;
  EXPECT_EQ(read.hashes.size(), 2u);
  EXPECT_FALSE(StoreUser(path, "Bad Name", "$y$x", error));
  // A file others may read is refused.
  ::chmod(path.c_str(), 0644);
  EXPECT_FALSE(ReadUsersFile(path, read, error));
  EXPECT_NE(error.find("chmod 600"), std::string::npos);
}

}  // namespace
}  // namespace kv::web
