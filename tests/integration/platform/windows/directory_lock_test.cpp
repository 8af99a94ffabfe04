#include "platform/directory_lock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>

#include "integration/platform/windows/windows_fixtures.h"
#include "platform/windows/directory_lock_name.h"

namespace drovanta::windows {
namespace {

class DirectoryLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto name = directory_lock_name(scratch_.path());
    ASSERT_TRUE(name) << name.error();
    machine_name_ = kMachineLockNamespace + *name;
  }

  // Whether a semaphore of that name exists on the machine, as another session would look.
  bool machine_object_exists() const {
    HANDLE found = OpenSemaphoreW(SYNCHRONIZE, FALSE, machine_name_.c_str());
    if (found == nullptr) return GetLastError() != ERROR_FILE_NOT_FOUND;
    CloseHandle(found);
    return true;
  }

  testing::ScratchFolder scratch_;
  std::wstring machine_name_;
};

TEST_F(DirectoryLockTest, TheHeldLockIsVisibleToEverySessionOfTheMachine) {
  {
    auto lock = DirectoryLock::try_lock(scratch_.path());
    ASSERT_TRUE(lock) << lock.error();
    ASSERT_TRUE(*lock);
    EXPECT_TRUE(machine_object_exists());

    auto second = DirectoryLock::try_lock(scratch_.path() / L".");
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(*second);
  }
  // Released and gone with its last handle: nothing is left behind.
  EXPECT_FALSE(machine_object_exists());
  auto again = DirectoryLock::try_lock(scratch_.path());
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(*again);
}

TEST_F(DirectoryLockTest, AnyUserMayWaitOnTheLockAndReleaseIt) {
  auto lock = DirectoryLock::try_lock(scratch_.path());
  ASSERT_TRUE(lock && *lock);
  // The owner may always read the object's permissions.
  HANDLE object = OpenSemaphoreW(READ_CONTROL, FALSE, machine_name_.c_str());
  ASSERT_NE(object, nullptr) << GetLastError();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(object);

  BYTE users_sid[SECURITY_MAX_SID_SIZE] = {};
  DWORD sid_size = sizeof(users_sid);
  ASSERT_TRUE(CreateWellKnownSid(WinAuthenticatedUserSid, nullptr, users_sid, &sid_size));
  ACCESS_MASK users_may = 0;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
        EqualSid(&allowed->SidStart, users_sid)) {
      users_may |= allowed->Mask;
    }
  }
  LocalFree(descriptor);
  const ACCESS_MASK needed = SYNCHRONIZE | SEMAPHORE_MODIFY_STATE;
  EXPECT_EQ(users_may & needed, needed);
}

TEST_F(DirectoryLockTest, AHolderThatKeepsUsOutStillHoldsTheDirectory) {
  // Another user's object that grants us nothing: the launcher may not open it, but it exists
  // only while its holder runs.
  SECURITY_DESCRIPTOR closed{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&closed, SECURITY_DESCRIPTOR_REVISION));
  ACL empty{};
  ASSERT_TRUE(InitializeAcl(&empty, sizeof(empty), ACL_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&closed, TRUE, &empty, FALSE));
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), &closed, FALSE};
  HANDLE foreign = CreateSemaphoreW(&attributes, 0, 1, machine_name_.c_str());
  ASSERT_NE(foreign, nullptr) << GetLastError();

  auto lock = DirectoryLock::try_lock(scratch_.path());

  CloseHandle(foreign);
  ASSERT_TRUE(lock) << lock.error();
  EXPECT_FALSE(*lock);
}

}  // namespace
}  // namespace drovanta::windows
