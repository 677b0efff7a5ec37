#include "runtime/sArea.h"

#include "framework/ZtError.h"
#include "framework/ZtFile.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/cArea.h"
#include "runtime/cResource.h"
#include "runtime/sResource.h"
#include "tests/runtime/DataFolderTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What the test areas did, in order ("load aSatGame", "start aSatGame", ...).
std::vector<std::string> gLog;
// Classes whose load reports "still loading".
std::map<std::string, bool> gLoading;
// Constructions per class.
std::map<std::string, int> gMade;

// Base of the test areas: logs every operation; `load` reports ready unless
// the class is listed in gLoading.
class cSatArea : public cArea {
    ZT_OBJECT(cSatArea)

public:
    cSatArea() = default;
    bool load() override {
        gLog.push_back(std::string("load ") + getName());
        auto it = gLoading.find(getName());
        return it == gLoading.end() || !it->second;
    }
    void start() override { gLog.push_back(std::string("start ") + getName()); }
    void move() override { gLog.push_back(std::string("move ") + getName()); }
    void release() override {
        gLog.push_back(std::string("release ") + getName());
        cArea::release();
    }
};

} // namespace

ZT_DEFINE_CLASS(cSatArea, cArea, 0, ZtDTI::KIND_ABSTRACT);

// A test area class `Name` whose parent area class is `Parent`.
#define SAT_AREA(Name, Parent)                                     \
    namespace {                                                    \
    class Name : public cSatArea {                                 \
        ZT_OBJECT(Name)                                            \
                                                                   \
    public:                                                        \
        Name() { ++gMade[#Name]; }                                 \
        ZtDTI* getParent() override { return &Parent::DTI; }       \
    };                                                             \
    }

// Root -> aSatBase -> aSatGame -> aSatStageA / aSatStageB;
//         aSatBase -> aSatTitle; aSatBase -> aSatGameEx (derives from aSatGame)
SAT_AREA(aSatBase, cArea)
SAT_AREA(aSatGame, aSatBase)
SAT_AREA(aSatStageA, aSatGame)
SAT_AREA(aSatStageB, aSatGame)
SAT_AREA(aSatTitle, aSatBase)
// Hidden from the tool buttons, with its subtree.
SAT_AREA(aSatHidden, cArea)
SAT_AREA(aSatHiddenChild, aSatHidden)
// A chain of nine: the ninth's path is longer than the stack.
SAT_AREA(aSatD1, cArea)
SAT_AREA(aSatD2, aSatD1)
SAT_AREA(aSatD3, aSatD2)
SAT_AREA(aSatD4, aSatD3)
SAT_AREA(aSatD5, aSatD4)
SAT_AREA(aSatD6, aSatD5)
SAT_AREA(aSatD7, aSatD6)
SAT_AREA(aSatD8, aSatD7)
SAT_AREA(aSatD9, aSatD8)

namespace {
// Derives from aSatGame (C++ and record) but runs directly below aSatBase.
class aSatGameEx : public aSatGame {
    ZT_OBJECT(aSatGameEx)

public:
    ZtDTI* getParent() override { return &aSatBase::DTI; }
};

// An area whose name is set by the test (for getFolderName).
class cSatNamed : public cArea {
    ZT_OBJECT(cSatNamed)

public:
    const char* mText = "";
    const char* getName() override { return mText; }
};

// An area with the default load, for the shader archive.
class aSatShader : public cArea {
    ZT_OBJECT(aSatShader)
};

// Not an area.
class cSatNotArea : public ZtObject {
    ZT_OBJECT(cSatNotArea)
};
} // namespace

ZT_DEFINE_CLASS(aSatBase, cSatArea, 0, 0);
ZT_DEFINE_CLASS(aSatGame, cSatArea, 0, 0);
ZT_DEFINE_CLASS(aSatStageA, cSatArea, 0, 0);
ZT_DEFINE_CLASS(aSatStageB, cSatArea, 0, 0);
ZT_DEFINE_CLASS(aSatTitle, cSatArea, 0, 0);
ZT_DEFINE_CLASS(aSatHidden, cSatArea, 0, ZtDTI::KIND_HIDDEN);
ZT_DEFINE_CLASS(aSatHiddenChild, cSatArea, 0, 0);
ZT_DEFINE_CLASS(aSatD1, cSatArea, 0, 0);
ZT_DEFINE_CLASS(aSatD2, cSatArea, 0, 0);
ZT_DEFINE_CLASS(aSatD3, cSatArea, 0, 0);
ZT_DEFINE_CLASS(aSatD4, cSatArea, 0, 0);
ZT_DEFINE_CLASS(aSatD5, cSatArea, 0, 0);
ZT_DEFINE_CLASS(aSatD6, cSatArea, 0, 0);
ZT_DEFINE_CLASS(aSatD7, cSatArea, 0, 0);
ZT_DEFINE_CLASS(aSatD8, cSatArea, 0, 0);
ZT_DEFINE_CLASS(aSatD9, cSatArea, 0, 0);
ZT_DEFINE_CLASS(aSatGameEx, aSatGame, 0, 0);
ZT_DEFINE_CLASS(cSatNamed, cArea, 0, ZtDTI::KIND_HIDDEN);
ZT_DEFINE_CLASS(aSatShader, cArea, 0, ZtDTI::KIND_HIDDEN);
ZT_DEFINE_CLASS(cSatNotArea, ZtObject, 0, 0);

namespace {

class sAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLog.clear();
        gLoading.clear();
        gMade.clear();
        mArea = new sArea();
        gLog.clear();
    }
    void TearDown() override {
        delete mArea;
        gLoading.clear();
    }

    // Names of the stack's classes, bottom first.
    std::vector<std::string> stack() const {
        std::vector<std::string> names;
        for (u32 i = 0; i < mArea->getAreaNum(); ++i) {
            cArea* a = mArea->getArea(i);
            names.push_back(a != nullptr ? a->getName() : "(null)");
        }
        return names;
    }
    // Requests `area` and runs frames until the stack's top has started.
    void bringUp(ZtDTI* area) {
        mArea->requestArea(area);
        mArea->move(); // switch
        mArea->move(); // load, start, move
        gLog.clear();
    }

    sArea* mArea = nullptr;
};

using Names = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Tree of area classes

TEST_F(sAreaTest, TreeMirrorsTheParentOfEveryConcreteAreaClass) {
    sArea::AreaInfo* root = mArea->getRootInfo();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->mName, "AreaRoot");
    EXPECT_EQ(root->mpDTI, &cArea::DTI);
    EXPECT_EQ(root->mpParent, nullptr);

    struct Case {
        ZtDTI* area;
        ZtDTI* parent;
    };
    const Case cases[] = {
        {&aSatBase::DTI, &cArea::DTI},      {&aSatGame::DTI, &aSatBase::DTI},  {&aSatStageA::DTI, &aSatGame::DTI},
        {&aSatStageB::DTI, &aSatGame::DTI}, {&aSatTitle::DTI, &aSatBase::DTI}, {&aSatGameEx::DTI, &aSatBase::DTI},
        {&aSatD9::DTI, &aSatD8::DTI},       {&aSatHiddenChild::DTI, &aSatHidden::DTI},
    };
    for (const Case& c : cases) {
        sArea::AreaInfo* e = mArea->findInfo(c.area);
        ASSERT_NE(e, nullptr) << c.area->getName();
        EXPECT_STREQ(e->mName, c.area->getName());
        ASSERT_NE(e->mpParent, nullptr) << c.area->getName();
        EXPECT_EQ(e->mpParent->mpDTI, c.parent) << c.area->getName();
        // The entry is on its parent's child list, and the list's links agree.
        bool found = false;
        for (sArea::AreaInfo* s = e->mpParent->mpChild; s != nullptr; s = s->mpNext) {
            found |= s == e;
            if (s->mpNext != nullptr) {
                EXPECT_EQ(s->mpNext->mpPrev, s);
            }
        }
        EXPECT_TRUE(found) << c.area->getName();
    }
    EXPECT_EQ(mArea->getRootInfo()->mpChild->mpPrev, nullptr);
    // Abstract classes get no entry; every concrete one was made once.
    EXPECT_EQ(mArea->findInfo(&cSatArea::DTI), nullptr);
    EXPECT_EQ(sArea::get(), mArea);
}

TEST(sAreaBuildTest, EachConcreteAreaClassIsInstantiatedOnceAtConstruction) {
    gMade.clear();
    gLog.clear();
    sArea* area = new sArea();
    EXPECT_EQ(gMade["aSatBase"], 1);
    EXPECT_EQ(gMade["aSatStageB"], 1);
    EXPECT_EQ(gMade["aSatD9"], 1);
    // Learning the tree runs no area operation and leaves the stack empty.
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(area->getAreaNum(), 0u);
    delete area;
    EXPECT_EQ(sArea::get(), nullptr);
}

// ---------------------------------------------------------------------------
// Bring-up and switching

TEST_F(sAreaTest, FirstRequestCreatesThePathThenLoadsStartsAndMovesBottomUp) {
    mArea->requestArea(&aSatStageA::DTI);
    EXPECT_EQ(mArea->getRequest(), &aSatStageA::DTI);
    mArea->move();
    EXPECT_EQ(stack(), (Names{"aSatBase", "aSatGame", "aSatStageA"}));
    EXPECT_EQ(mArea->getRequest(), nullptr);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(mArea->getArea(i)->mAreaPt, s32(i));
        EXPECT_FALSE(mArea->getArea(i)->mInit);
    }
    EXPECT_TRUE(gLog.empty());

    mArea->move();
    EXPECT_EQ(gLog, (Names{"load aSatBase", "start aSatBase", "move aSatBase", "load aSatGame", "start aSatGame",
                           "move aSatGame", "load aSatStageA", "start aSatStageA", "move aSatStageA"}));
    gLog.clear();
    mArea->move();
    EXPECT_EQ(gLog, (Names{"move aSatBase", "move aSatGame", "move aSatStageA"}));
    EXPECT_EQ(mArea->getArea(0)->getChildArea(), mArea->getArea(1));
    EXPECT_EQ(mArea->getArea(2)->getChildArea(), nullptr);
}

TEST_F(sAreaTest, LoadingAreaHoldsBackTheAreasAboveItAndAPendingRequest) {
    gLoading["aSatGame"] = true;
    mArea->requestArea(&aSatStageA::DTI);
    mArea->move();
    gLog.clear();
    mArea->move();
    EXPECT_EQ(gLog, (Names{"load aSatBase", "start aSatBase", "move aSatBase", "load aSatGame"}));

    // Requests wait while the top area has not started.
    gLog.clear();
    mArea->requestArea(&aSatStageB::DTI);
    mArea->move();
    EXPECT_EQ(gLog, (Names{"move aSatBase", "load aSatGame"}));
    EXPECT_EQ(mArea->getRequest(), &aSatStageB::DTI);
    EXPECT_EQ(stack(), (Names{"aSatBase", "aSatGame", "aSatStageA"}));

    // The frame on which the top starts serves the request at its end.
    gLoading["aSatGame"] = false;
    gLog.clear();
    mArea->move();
    EXPECT_EQ(gLog, (Names{"move aSatBase", "load aSatGame", "start aSatGame", "move aSatGame", "load aSatStageA",
                           "start aSatStageA", "move aSatStageA", "release aSatStageA"}));
    EXPECT_EQ(stack(), (Names{"aSatBase", "aSatGame", "aSatStageB"}));
    EXPECT_EQ(mArea->getRequest(), nullptr);
}

TEST_F(sAreaTest, SwitchKeepsTheSharedPrefixOfThePath) {
    struct Case {
        const char* what;
        ZtDTI* request;
        Names released; // in order
        Names after;
        u32 kept; // bottom slots that keep their instance
    };
    const Case cases[] = {
        {"same class as the top: only the top is re-created", &aSatStageA::DTI, {"release aSatStageA"},
         {"aSatBase", "aSatGame", "aSatStageA"}, 2},
        {"sibling of the top", &aSatStageB::DTI, {"release aSatStageA"}, {"aSatBase", "aSatGame", "aSatStageB"}, 2},
        {"ancestor of the top", &aSatGame::DTI, {"release aSatStageA"}, {"aSatBase", "aSatGame"}, 2},
        {"cousin", &aSatTitle::DTI, {"release aSatStageA", "release aSatGame"}, {"aSatBase", "aSatTitle"}, 1},
        {"nothing shared: released top first",
         &aSatD2::DTI,
         {"release aSatStageA", "release aSatGame", "release aSatBase"},
         {"aSatD1", "aSatD2"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mArea->reset();
        bringUp(&aSatStageA::DTI);
        cArea* before[3] = {mArea->getArea(0), mArea->getArea(1), mArea->getArea(2)};
        mArea->requestArea(c.request);
        mArea->move();
        Names released;
        for (const std::string& s : gLog) {
            if (s.rfind("release", 0) == 0) released.push_back(s);
        }
        EXPECT_EQ(released, c.released);
        EXPECT_EQ(stack(), c.after);
        for (u32 i = 0; i < c.after.size(); ++i) {
            EXPECT_EQ(mArea->getArea(i)->mAreaPt, s32(i));
            if (i < c.kept) {
                EXPECT_EQ(mArea->getArea(i), before[i]) << i;
                EXPECT_TRUE(mArea->getArea(i)->mInit) << i;
            } else {
                EXPECT_FALSE(mArea->getArea(i)->mInit) << i;
            }
        }
        for (u32 i = u32(c.after.size()); i < sArea::STACK_SIZE; ++i) EXPECT_EQ(mArea->getArea(i), nullptr) << i;
    }
}

TEST_F(sAreaTest, TopOfADerivedClassMatchesItsBaseOnThePath) {
    bringUp(&aSatGameEx::DTI);
    cArea* gameEx = mArea->getArea(1);
    // aSatStageA's path is Base, Game, StageA: the aSatGameEx area counts as
    // an aSatGame and stays.
    mArea->requestArea(&aSatStageA::DTI);
    mArea->move();
    EXPECT_EQ(stack(), (Names{"aSatBase", "aSatGameEx", "aSatStageA"}));
    EXPECT_EQ(mArea->getArea(1), gameEx);
    // Requesting a base of the top area's class re-creates the top as the base.
    gLog.clear();
    mArea->reset();
    bringUp(&aSatGameEx::DTI);
    mArea->requestArea(&aSatGame::DTI);
    mArea->move();
    EXPECT_EQ(stack(), (Names{"aSatBase", "aSatGame"}));
}

TEST_F(sAreaTest, LaterRequestInAFrameReplacesTheEarlierOne) {
    bringUp(&aSatStageA::DTI);
    mArea->requestArea(&aSatTitle::DTI);
    mArea->requestArea(&aSatStageB::DTI);
    mArea->move();
    EXPECT_EQ(stack(), (Names{"aSatBase", "aSatGame", "aSatStageB"}));
    EXPECT_EQ(mArea->getRequest(), nullptr);
}

TEST_F(sAreaTest, RequestParentAreaNeedsTwoAreas) {
    mArea->requestParentArea();
    EXPECT_EQ(mArea->getRequest(), nullptr);
    bringUp(&aSatBase::DTI);
    mArea->requestParentArea();
    EXPECT_EQ(mArea->getRequest(), nullptr);
    mArea->reset();
    bringUp(&aSatStageA::DTI);
    mArea->requestParentArea();
    EXPECT_EQ(mArea->getRequest(), &aSatGame::DTI);
    mArea->move();
    EXPECT_EQ(stack(), (Names{"aSatBase", "aSatGame"}));
}

TEST_F(sAreaTest, EightAreasFillTheStackAndADeeperPathIsRefused) {
    bringUp(&aSatD8::DTI);
    ASSERT_EQ(mArea->getAreaNum(), 8u);
    EXPECT_EQ(mArea->getArea(7)->getName(), std::string("aSatD8"));
    EXPECT_EQ(mArea->getArea(7)->mAreaPt, 7);
    EXPECT_EQ(mArea->getArea(7)->getChildArea(), nullptr);
    EXPECT_EQ(mArea->getArea(6)->getChildArea(), mArea->getArea(7));
    cArea* top = mArea->getArea(7);

    // Nine areas deep: the request is dropped and nothing changes.
    mArea->requestArea(&aSatD9::DTI);
    mArea->move();
    EXPECT_EQ(mArea->getRequest(), nullptr);
    EXPECT_EQ(mArea->getAreaNum(), 8u);
    EXPECT_EQ(mArea->getArea(7), top);
    for (const std::string& s : gLog) EXPECT_EQ(s.rfind("release", 0), std::string::npos) << s;
}

TEST_F(sAreaTest, RequestsForClassesOutsideTheTreeAreDropped) {
    struct Case {
        const char* what;
        ZtDTI* request;
    };
    const Case cases[] = {
        {"the root", &cArea::DTI},
        {"an abstract area class", &cSatArea::DTI},
        {"not an area class", &cSatNotArea::DTI},
        {"the area system's own class", &sArea::DTI},
    };
    bringUp(&aSatStageA::DTI);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cArea* top = mArea->getArea(2);
        mArea->requestArea(c.request);
        mArea->move();
        EXPECT_EQ(mArea->getRequest(), nullptr);
        EXPECT_EQ(stack(), (Names{"aSatBase", "aSatGame", "aSatStageA"}));
        EXPECT_EQ(mArea->getArea(2), top);
    }
}

TEST_F(sAreaTest, ReloadRecreatesEveryAreaInPlace) {
    bringUp(&aSatStageB::DTI);
    cArea* old[3] = {mArea->getArea(0), mArea->getArea(1), mArea->getArea(2)};
    gMade.clear();
    mArea->reload();
    EXPECT_EQ(gLog, (Names{"release aSatStageB", "release aSatGame", "release aSatBase"}));
    EXPECT_EQ(stack(), (Names{"aSatBase", "aSatGame", "aSatStageB"}));
    EXPECT_EQ(gMade["aSatBase"], 1);
    EXPECT_EQ(gMade["aSatStageB"], 1);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(mArea->getArea(i)->mAreaPt, s32(i));
        EXPECT_FALSE(mArea->getArea(i)->mInit);
    }
    (void)old;
    gLog.clear();
    mArea->move();
    EXPECT_EQ(gLog.front(), "load aSatBase");
    EXPECT_EQ(gLog.back(), "move aSatStageB");
}

TEST_F(sAreaTest, ResetReleasesTopFirstAndForgetsTheRequest) {
    bringUp(&aSatStageA::DTI);
    mArea->requestArea(&aSatTitle::DTI);
    mArea->reset();
    EXPECT_EQ(gLog, (Names{"release aSatStageA", "release aSatGame", "release aSatBase"}));
    EXPECT_EQ(mArea->getAreaNum(), 0u);
    EXPECT_EQ(mArea->getRequest(), nullptr);
    for (u32 i = 0; i < sArea::STACK_SIZE; ++i) EXPECT_EQ(mArea->getArea(i), nullptr);
}

TEST(sAreaBuildTest, DestructorReleasesTheStack) {
    sArea* area = new sArea();
    area->requestArea(&aSatTitle::DTI);
    area->move();
    gLog.clear();
    delete area;
    EXPECT_EQ(gLog, (Names{"release aSatTitle", "release aSatBase"}));
    EXPECT_EQ(sArea::get(), nullptr);
}

// ---------------------------------------------------------------------------
// Properties and tool buttons

TEST_F(sAreaTest, StackPropertiesReadAndGuardTheSlots) {
    bringUp(&aSatStageA::DTI);
    ZtPropertyList list;
    mArea->registerProperties(&list);
    ZtProperty* slots = list.find("mpArea");
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(slots->type, 0xa00002u);
    ZtProperty* depth = list.find("mAreaPt");
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->getU32(), 3u);

    ZtProperty e = *slots;
    e.index = 2;
    EXPECT_EQ(e.getObject(), mArea->getArea(2));
    e.index = 5;
    EXPECT_EQ(e.getObject(), nullptr);
    // An object that is not an area never enters the stack.
    cSatNotArea other;
    e.index = 5;
    e.setObject(&other);
    EXPECT_EQ(mArea->getArea(5), nullptr);

    // A depth written beyond the stack is used as the whole stack, never past it.
    depth->setU32(50);
    EXPECT_EQ(mArea->getAreaNum(), sArea::STACK_SIZE);
    mArea->requestArea(&aSatTitle::DTI);
    mArea->move();
    EXPECT_EQ(stack(), (Names{"aSatBase", "aSatTitle"}));
}

TEST_F(sAreaTest, AreaPropertiesAreRegistered) {
    aSatBase area;
    area.mRno = 7;
    area.mAreaPt = 3;
    area.mInit = true;
    ZtPropertyList list;
    area.registerProperties(&list);
    struct Case {
        const char* name;
        u32 type;
        u32 value;
    };
    const Case cases[] = {{"mInit", 0x10003, 1}, {"mRno", 0x10006, 7}, {"mAreaPt", 0x1000a, 3}};
    for (const Case& c : cases) {
        ZtProperty* p = list.find(c.name);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(p->type, c.type) << c.name;
        EXPECT_EQ(c.type == 0x10003 ? u32(p->getU8()) : p->getU32(), c.value) << c.name;
    }
    ZtProperty* archive = list.find("mpShaderArchive");
    ASSERT_NE(archive, nullptr);
    EXPECT_GE(archive->getType(), u32(ZtProperty::TYPE_CUSTOM));
}

TEST_F(sAreaTest, ToolButtonsListTheLeavesOfVisibleBranches) {
    ZtPropertyList list;
    mArea->registerToolProperties(&list);
    ASSERT_GT(list.getCount(), 0u);
    EXPECT_STREQ(list.getFirst()->name, "Reload");
    EXPECT_EQ(list.getFirst()->type, 0xa0018u);

    const char* leaves[] = {"aSatStageA", "aSatStageB", "aSatTitle", "aSatGameEx", "aSatD9"};
    for (const char* name : leaves) {
        ZtProperty* p = list.find(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->type, 0xa001cu) << name;
    }
    // Entries with children are only descended into; hidden ones are left
    // out with their subtree.
    const char* absent[] = {"aSatBase", "aSatGame", "aSatD1", "aSatHidden", "aSatHiddenChild", "AreaRoot",
                            "aSatShader"};
    for (const char* name : absent) EXPECT_EQ(list.find(name), nullptr) << name;

    // A button requests its class; "Reload" re-creates the stack.
    list.find("aSatStageB")->callEvent();
    EXPECT_EQ(mArea->getRequest(), &aSatStageB::DTI);
    mArea->move();
    mArea->move();
    cArea* top = mArea->getTopArea();
    ASSERT_NE(top, nullptr);
    EXPECT_STREQ(top->getName(), "aSatStageB");
    gLog.clear();
    list.getFirst()->callEvent();
    EXPECT_EQ(gLog, (Names{"release aSatStageB", "release aSatGame", "release aSatBase"}));
    EXPECT_FALSE(mArea->getTopArea()->mInit);
}

// ---------------------------------------------------------------------------
// cArea defaults

TEST(cAreaTest, FolderNameDropsALeadingAreaPrefix) {
    struct Case {
        const char* name;
        const char* folder;
    };
    const Case cases[] = {{"aStage", "Stage"}, {"aGame", "Game"}, {"area", "area"}, {"Title", "Title"},
                          {"a", "a"},          {"", ""},          {"aZ", "Z"},      {"bGame", "bGame"}};
    cSatNamed area;
    for (const Case& c : cases) {
        area.mText = c.name;
        EXPECT_STREQ(area.getFolderName(), c.folder) << c.name;
    }
}

TEST(cAreaTest, DefaultsOfTheBase) {
    aSatShader area;
    EXPECT_EQ(area.mRno, 0u);
    EXPECT_FALSE(area.mInit);
    EXPECT_EQ(area.mpShaderArchive, nullptr);
    EXPECT_EQ(area.getParent(), &cArea::DTI);
    EXPECT_STREQ(area.getName(), "aSatShader");
    EXPECT_TRUE(cArea::DTI.isAbstract());
    // Without an area system there is no child area.
    if (sArea::get() == nullptr) {
        EXPECT_EQ(area.getChildArea(), nullptr);
    }
    // Without a resource manager no archive is needed.
    if (sResource::get() == nullptr) {
        EXPECT_TRUE(area.load());
        EXPECT_EQ(area.mpShaderArchive, nullptr);
    }
}

const char* fakePlatform() { return "DX11"; }

// The default load against a resource manager rooted in a fresh folder.
class cAreaShaderTest : public DataFolderTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enterDataFolder("cAreaShaderTest_"));
        mRes = new sResource();
        mRes->mForceBackGround = false;
        // Background requests are read by the requester: no timing in the test.
        mRes->stopThreads();
    }
    void TearDown() override {
        delete mRes;
        cArea::sShaderLink.getPlatformFolder = nullptr;
        leaveDataFolder();
    }
    void writeArchive(const std::string& platform, const std::string& name) {
        fs::path p = mDir / "nativePC" / "sa" / platform / (name + ".arc");
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << "not an archive";
    }

    sResource* mRes = nullptr;
};

TEST_F(cAreaShaderTest, MissingShaderArchiveMeansReady) {
    ASSERT_NE(ZtDTI::findByName(cArea::ARCHIVE_CLASS_NAME), nullptr);
    aSatShader area;
    EXPECT_TRUE(area.load());
    EXPECT_EQ(area.mpShaderArchive, nullptr);
    // An archive of another platform's folder is not this area's.
    writeArchive("DX11", "SatShader");
    EXPECT_TRUE(area.load());
    EXPECT_EQ(area.mpShaderArchive, nullptr);
}

TEST_F(cAreaShaderTest, ShaderArchiveIsRequestedAndWaitedFor) {
    // "aSatShader" has the folder name "SatShader".
    writeArchive("DX9", "SatShader");
    aSatShader area;
    EXPECT_TRUE(area.load()); // read at once here; a bad archive ends failed
    ASSERT_NE(area.mpShaderArchive, nullptr);
    cResource* archive = area.mpShaderArchive;
    EXPECT_STREQ(archive->getPath(), "sa\\DX9\\SatShader");
    EXPECT_TRUE(archive->isKindOf(ZtDTI::findByName(cArea::ARCHIVE_CLASS_NAME)));

    struct Case {
        u32 state;
        bool ready;
    };
    const Case cases[] = {{0, false}, {cResource::STATE_LOADED, true}, {cResource::STATE_FAILED, true}, {0x40, false}};
    for (const Case& c : cases) {
        archive->setState(c.state);
        EXPECT_EQ(area.load(), c.ready) << c.state;
        EXPECT_EQ(area.mpShaderArchive, archive);
    }
    area.release();
    EXPECT_EQ(area.mpShaderArchive, nullptr);
}

TEST_F(cAreaShaderTest, PlatformFolderComesFromTheShaderLink) {
    cArea::sShaderLink.getPlatformFolder = &fakePlatform;
    writeArchive("DX11", "SatShader");
    aSatShader area;
    area.load();
    ASSERT_NE(area.mpShaderArchive, nullptr);
    EXPECT_STREQ(area.mpShaderArchive->getPath(), "sa\\DX11\\SatShader");
    area.release();
}

} // namespace
