#include "framework/ZtRegistry.h"

#include "platform/PlatFolders.h"
#include "platform/PlatText.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A fresh folder per test holding the settings file, and a registry pointed
// at it in INI mode.
class ZtRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        mRoot = fs::path(::testing::TempDir()) /
                (std::string("ZtRegistry_") + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(mRoot);
        fs::create_directories(mRoot);
        mFolder = plat::utf8ToUtf16(mRoot.string().c_str());
        mRegistry.setFile(ZtRegistry::FILE_MODE_INI, mFolder.c_str());
    }
    void TearDown() override {
        plat::setFolderFailures(0);
        fs::remove_all(mRoot);
    }

    void plant(const std::string& bytes) { std::ofstream(mRoot / "config.ini", std::ios::binary) << bytes; }
    std::string contents() const {
        std::ifstream in(mRoot / "config.ini", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Plants a file whose [T] section holds `key` = `value`.
    void plantValue(const std::string& value) { plant("[T]\nkey=" + value + "\n"); }

    fs::path mRoot;
    std::u16string mFolder;
    ZtRegistry mRegistry;
};

TEST(ZtRegistryClassTest, IsARegisteredObjectWithOneProcessInstance) {
    ZtDTI* record = ZtDTI::findByName("ZtRegistry");
    ASSERT_EQ(record, &ZtRegistry::DTI);
    EXPECT_EQ(record->getParent(), &ZtObject::DTI);
    EXPECT_FALSE(record->isAbstract());
    EXPECT_EQ(gZtRegistry.getDTI(), &ZtRegistry::DTI);
}

TEST(ZtRegistryClassTest, WithoutAFileEveryReadReturnsItsDefault) {
    ZtRegistry registry;
    EXPECT_EQ(registry.getFilePath()[0], u'\0');
    EXPECT_EQ(registry.getFileMode(), 0u);
    EXPECT_EQ(registry.readInt("GRAPHICS", "Width", 1280), 1280);
    EXPECT_FLOAT_EQ(registry.readFloat("GRAPHICS", "Framerate", 120.0f), 120.0f);
    EXPECT_TRUE(registry.readString("DISPLAY", "Resolution").empty());
    registry.writeInt("GRAPHICS", "Width", 640); // nowhere to go; nothing happens
    EXPECT_EQ(registry.readInt("GRAPHICS", "Width", 1280), 1280);
}

TEST_F(ZtRegistryTest, SetFileModes) {
    char16_t current[plat::kMaxPath];
    ASSERT_GT(plat::currentDirectory(current, plat::kMaxPath), 0u);
    const std::u16string cwd = current;
    struct Case {
        u32 mode;
        const char16_t* folder;
        std::u16string expected;
    };
    const Case cases[] = {
        {0, u"C:\\Users\\me", u"C:\\Users\\me\\config.xml"},
        {1, u"C:\\Users\\me", u"C:\\Users\\me\\config.ini"},
        {0, nullptr, cwd + u"\\config.xml"},
        {1, nullptr, cwd + u"\\config.ini"},
        {2, u"D:\\settings\\my.ini", u"D:\\settings\\my.ini"},
        {3, u"ignored", u"D:\\settings\\my.ini"}, // path unchanged, mode stored
        {1, u"x", u"x\\config.ini"},
        {7, nullptr, u"x\\config.ini"},
    };
    ZtRegistry registry;
    for (const Case& c : cases) {
        registry.setFile(c.mode, c.folder);
        EXPECT_EQ(std::u16string(registry.getFilePath()), c.expected) << "mode " << c.mode;
        EXPECT_EQ(registry.getFileMode(), c.mode);
    }
}

TEST_F(ZtRegistryTest, SetFileNeverOverrunsThePath) {
    // 248 + "\config.ini" (11) + terminator = 260 fits; one more does not.
    ZtRegistry registry;
    std::u16string folder(248, u'f');
    registry.setFile(1, folder.c_str());
    EXPECT_EQ(std::u16string(registry.getFilePath()), folder + u"\\config.ini");
    folder += u'f';
    registry.setFile(1, folder.c_str());
    EXPECT_EQ(registry.getFilePath()[0], u'\0');
    EXPECT_EQ(registry.getFileMode(), 1u);

    std::u16string path(259, u'p');
    registry.setFile(2, path.c_str());
    EXPECT_EQ(std::u16string(registry.getFilePath()), path);
    path += u'p';
    registry.setFile(2, path.c_str());
    EXPECT_EQ(registry.getFilePath()[0], u'\0');

    registry.setFile(2, u"a.ini");
    registry.setFile(2, nullptr);
    EXPECT_EQ(registry.getFilePath()[0], u'\0');

    // No current directory: no path rather than a file at the drive's root.
    registry.setFile(2, u"a.ini");
    plat::setFolderFailures(plat::FAIL_CURRENT_DIRECTORY);
    registry.setFile(1, nullptr);
    EXPECT_EQ(registry.getFilePath()[0], u'\0');
}

TEST_F(ZtRegistryTest, XmlModeStillUsesTheIniFormat) {
    ZtRegistry registry;
    registry.setFile(ZtRegistry::FILE_MODE_XML, mFolder.c_str());
    registry.writeInt("GRAPHICS", "Width", 1600);
    std::ifstream in(mRoot / "config.xml", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "[GRAPHICS]\r\nWidth=1600\r\n");
    EXPECT_EQ(registry.readInt("GRAPHICS", "Width", 0), 1600);
}

TEST_F(ZtRegistryTest, ReadBool) {
    struct Case {
        const char* value;
        bool expected;
    };
    const Case cases[] = {
        {"On", true},    {"on", true},     {"TRUE", true},  {"true", true}, {"2", true},
        {"-1", true},    {" 7x", true},    {"FALSE", false}, {"Off", false}, {"off", false},
        {"0", false},    {"abc", false},   {"onn", false},  {"yes", false},
    };
    for (const Case& c : cases) {
        plantValue(c.value);
        EXPECT_EQ(mRegistry.readBool("T", "key", !c.expected), c.expected) << c.value;
    }
    plantValue("");
    EXPECT_TRUE(mRegistry.readBool("T", "key", true));
    EXPECT_FALSE(mRegistry.readBool("T", "key", false));
    EXPECT_TRUE(mRegistry.readBool("T", "missing", true));
    EXPECT_FALSE(mRegistry.readBool("T", "missing", false));
}

TEST_F(ZtRegistryTest, ReadFloat) {
    const f32 inf = std::numeric_limits<f32>::infinity();
    struct Case {
        const char* value;
        f32 expected;
    };
    const Case cases[] = {
        {"VARIABLE", 120.0f}, {"VAR", 120.0f}, {"V", 120.0f},
        {"variable", 0.0f},   // compared with case: no digits
        {"VARIABLES", 0.0f},  {"VARX", 0.0f},
        {"60", 60.0f},        {"59.94", 59.94f}, {"-2.5fps", -2.5f}, {"+.5", 0.5f},  {"7.", 7.0f},
        {"1.5e2", 150.0f},    {"3e", 3.0f},      {"2e+1x", 20.0f},   {"0x10", 0.0f}, {"inf", 0.0f},
        {"abc", 0.0f},        {".", 0.0f},       {"1e39", inf},      {"-1e999", -inf}, {"1e-999", 0.0f},
    };
    for (const Case& c : cases) {
        plantValue(c.value);
        EXPECT_EQ(mRegistry.readFloat("T", "key", -1.0f), c.expected) << c.value;
    }
    plantValue("");
    EXPECT_EQ(mRegistry.readFloat("T", "key", 120.0f), 120.0f);
    EXPECT_EQ(mRegistry.readFloat("GRAPHICS", "Framerate", 120.0f), 120.0f);
}

TEST_F(ZtRegistryTest, ReadInt) {
    struct Case {
        const char* value;
        s32 expected;
    };
    const Case cases[] = {
        {"12abc", 12},
        {"-7", -7},
        {"+5", 5},
        {"1920x1080", 1920},
        {"abc", 0},
        {"- 3", 0},
        {"2147483647", 2147483647},
        {"99999999999999999999", std::numeric_limits<s32>::max()},
        {"-2147483648", std::numeric_limits<s32>::min()},
        {"-99999999999", std::numeric_limits<s32>::min()},
    };
    for (const Case& c : cases) {
        plantValue(c.value);
        EXPECT_EQ(mRegistry.readInt("T", "key", -100), c.expected) << c.value;
    }
    plantValue("");
    EXPECT_EQ(mRegistry.readInt("T", "key", -100), -100);
    EXPECT_EQ(mRegistry.readInt("T", "missing", 33), 33);
}

TEST_F(ZtRegistryTest, ReadString) {
    plant("[JOYPAD]\nProductName = \"Wireless Pad\"\nEmpty=\n");
    EXPECT_EQ(mRegistry.readString("joypad", "productname"), "Wireless Pad");
    EXPECT_EQ(mRegistry.readString("JOYPAD", "ProductName", ZtString("none")), "Wireless Pad");
    EXPECT_TRUE(mRegistry.readString("JOYPAD", "Empty").empty());
    EXPECT_EQ(mRegistry.readString("JOYPAD", "Empty", ZtString("none")), "none");
    EXPECT_EQ(mRegistry.readString("JOYPAD", "Missing", ZtString("none")), "none");
    EXPECT_TRUE(mRegistry.readString("JOYPAD", "Missing").empty());
}

TEST_F(ZtRegistryTest, WritesGoToTheFileAtOnce) {
    plant("; user settings\r\n[DISPLAY]\r\nResolution=1920x1080\r\n");
    mRegistry.writeString("DISPLAY", "Resolution", "1280x720");
    mRegistry.writeInt("GRAPHICS", "Framerate", -42);
    EXPECT_EQ(contents(), "; user settings\r\n[DISPLAY]\r\nResolution=1280x720\r\n[GRAPHICS]\r\nFramerate=-42\r\n");
    EXPECT_EQ(mRegistry.readString("DISPLAY", "Resolution"), "1280x720");
    EXPECT_EQ(mRegistry.readInt("GRAPHICS", "Framerate", 0), -42);
    EXPECT_FLOAT_EQ(mRegistry.readFloat("GRAPHICS", "Framerate", 0.0f), -42.0f);

    // Another registry on the same file sees the change: nothing is cached.
    ZtRegistry other;
    other.setFile(ZtRegistry::FILE_MODE_PATH, (mFolder + u"\\config.ini").c_str());
    other.writeString("DISPLAY", "Resolution", "800x600");
    EXPECT_EQ(mRegistry.readString("DISPLAY", "Resolution"), "800x600");
}

TEST_F(ZtRegistryTest, TextsBeyondTheBuffersAreRefused) {
    const std::string name255(255, 'k');
    const std::string name256(256, 'k');

    // Section, key and written value: at most 255 characters.
    mRegistry.writeString(name256.c_str(), "key", "1");
    mRegistry.writeString("T", name256.c_str(), "1");
    mRegistry.writeString("T", "key", name256.c_str());
    EXPECT_FALSE(fs::exists(mRoot / "config.ini"));

    mRegistry.writeString(name255.c_str(), name255.c_str(), name255.c_str());
    EXPECT_EQ(mRegistry.readString(name255.c_str(), name255.c_str()), name255.c_str());

    // A value longer than 255 bytes read from the file gives the default.
    plant("[T]\nkey=" + name256 + "\n[" + name256 + "]\nkey=1\n");
    EXPECT_EQ(mRegistry.readString("T", "key", ZtString("dflt")), "dflt");
    EXPECT_EQ(mRegistry.readInt(name256.c_str(), "key", 5), 5);

    // A double-byte character counts once: 200 of them (400 bytes) make a
    // key that fits.
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "\x83\x41";
    mRegistry.writeInt("T", wide.c_str(), 9);
    EXPECT_EQ(mRegistry.readInt("T", wide.c_str(), 0), 9);
}

TEST_F(ZtRegistryTest, NullSectionOrKeyReadsAsMissing) {
    plant("[T]\nkey=4\n");
    EXPECT_EQ(mRegistry.readInt(nullptr, "key", 1), 1);
    EXPECT_EQ(mRegistry.readInt("T", nullptr, 1), 1);
    mRegistry.writeString("T", "key", nullptr);
    EXPECT_EQ(mRegistry.readInt("T", "key", 1), 4);
}

} // namespace
