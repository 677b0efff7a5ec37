#include "platform/PlatAutomation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

namespace oa = plat::automation;

TEST(PlatAutomationTest, DefaultClientIsAScriptedHostAndInstallSwaps) {
    plat::AutomationClient& standard = plat::AutomationClient::get();
    plat::ScriptedAutomationHost mine;
    EXPECT_EQ(plat::AutomationClient::install(&mine), nullptr);
    EXPECT_EQ(&plat::AutomationClient::get(), &mine);
    EXPECT_EQ(plat::AutomationClient::install(nullptr), &mine);
    EXPECT_EQ(&plat::AutomationClient::get(), &standard);
}

TEST(PlatAutomationTest, CallsBeforeInitAreRefusedAndCounted) {
    plat::ScriptedAutomationHost host;
    host.queueCommand(oa::COMMAND_GET_BENCHMARKS);
    host.queueIntOption("A", 1);
    oa::Command command;
    command.code = oa::COMMAND_RUN;
    EXPECT_EQ(host.getNextCommand(&command), uint32_t(oa::COMMAND_EXIT));
    EXPECT_EQ(command.code, uint32_t(oa::COMMAND_EXIT));
    EXPECT_EQ(host.getNextOption(), nullptr);
    oa::Value v{};
    v.real = 1.0;
    host.addResultValue("AvgFPS", oa::TYPE_FLOAT, v);
    host.addBenchmark("x");
    host.startBenchmark();
    host.displayFrame(1.0);
    host.endBenchmark();
    oa::Message m;
    host.sendSignal(oa::SIGNAL_ERROR, &m);
    host.shutdown();
    EXPECT_EQ(host.errorCount(), 9u);
    EXPECT_TRUE(host.results().empty());
    EXPECT_TRUE(host.benchmarks().empty());
    EXPECT_TRUE(host.signals().empty());
    EXPECT_EQ(host.benchmarkStarts(), 0u);
    EXPECT_EQ(host.pendingCommands(), 1u) << "a refused call consumes nothing";
}

TEST(PlatAutomationTest, InitAcceptsOrRefusesAndShutdownEndsTheSession) {
    plat::ScriptedAutomationHost host;
    host.setInitResult(false);
    oa::Version version;
    EXPECT_FALSE(host.init("reg", &version));
    EXPECT_FALSE(host.isInitialised());
    host.setInitResult(true);
    EXPECT_TRUE(host.init("reg text", &version));
    EXPECT_EQ(version.major, 1u);
    EXPECT_EQ(host.initText(), "reg text");
    EXPECT_EQ(host.initCalls(), 2u);
    host.shutdown();
    EXPECT_EQ(host.shutdownCalls(), 1u);
    host.addBenchmark("late");
    EXPECT_TRUE(host.benchmarks().empty());
    EXPECT_EQ(host.errorCount(), 1u);
}

TEST(PlatAutomationTest, CommandsComeInOrderThenExit) {
    plat::ScriptedAutomationHost host;
    ASSERT_TRUE(host.init("", nullptr));
    host.queueCommand(oa::COMMAND_GET_ALL_OPTIONS);
    host.queueCommand(oa::COMMAND_RUN_BENCHMARK, "Stage");
    host.queueCommand(7);
    oa::Command c;
    EXPECT_EQ(host.getNextCommand(&c), uint32_t(oa::COMMAND_GET_ALL_OPTIONS));
    EXPECT_EQ(c.benchmarkName, nullptr);
    EXPECT_EQ(host.getNextCommand(&c), uint32_t(oa::COMMAND_RUN_BENCHMARK));
    ASSERT_NE(c.benchmarkName, nullptr);
    EXPECT_STREQ(c.benchmarkName, "Stage");
    EXPECT_EQ(c.size, sizeof(oa::Command));
    EXPECT_EQ(host.getNextCommand(&c), 7u);
    EXPECT_EQ(host.getNextCommand(&c), uint32_t(oa::COMMAND_EXIT)) << "an empty script ends the session";
    EXPECT_EQ(host.commandsServed(), 4u);
}

TEST(PlatAutomationTest, OptionsAreHandedOutOnceInOrder) {
    plat::ScriptedAutomationHost host;
    ASSERT_TRUE(host.init("", nullptr));
    host.queueEnumOption("Quality", "High");
    host.queueIntOption("Threads", 3);
    host.queueFloatOption("Gamma", 1.5);
    host.queueBoolOption("VSync", true);
    const oa::Option* o = host.getNextOption();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->dataType, uint32_t(oa::TYPE_ENUM));
    EXPECT_STREQ(o->name, "Quality");
    EXPECT_STREQ(o->value.text, "High");
    o = host.getNextOption();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->value.integer, 3);
    o = host.getNextOption();
    ASSERT_NE(o, nullptr);
    EXPECT_DOUBLE_EQ(o->value.real, 1.5);
    o = host.getNextOption();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->value.boolean, 1);
    EXPECT_EQ(host.getNextOption(), nullptr);
}

TEST(PlatAutomationTest, ReportsAreCopied) {
    plat::ScriptedAutomationHost host;
    ASSERT_TRUE(host.init("", nullptr));
    {
        std::string name = "Level";
        oa::Option option;
        option.dataType = oa::TYPE_INT;
        option.name = name.c_str();
        option.minimum.integer = -2;
        option.maximum.integer = 9;
        option.stepCount = 0;
        option.tag = oa::OPTION_TAG;
        host.addOption(option);
        std::string text = "oops";
        oa::Message m;
        m.text = text.c_str();
        host.sendSignal(oa::SIGNAL_ERROR, &m);
        name = "changed";
        text = "changed";
    }
    ASSERT_EQ(host.options().size(), 1u);
    EXPECT_EQ(host.options()[0].name, "Level");
    EXPECT_EQ(host.options()[0].minimumInteger, -2);
    EXPECT_EQ(host.options()[0].maximumInteger, 9);
    EXPECT_EQ(host.options()[0].stepCount, 0);
    EXPECT_EQ(host.options()[0].tag, 0x20u);
    ASSERT_EQ(host.signals().size(), 1u);
    EXPECT_EQ(host.signals()[0].signal, 1u);
    EXPECT_EQ(host.signals()[0].messageKind, 0x21u);
    EXPECT_EQ(host.signals()[0].text, "oops");

    host.startBenchmark();
    host.displayFrame(0.0);
    host.displayFrame(0.5);
    host.endBenchmark();
    host.startBenchmark();
    host.displayFrame(0.0);
    EXPECT_EQ(host.frames().size(), 3u);
    EXPECT_EQ(host.framesOfLastRun(), 1u);
    EXPECT_EQ(host.benchmarkStarts(), 2u);
    EXPECT_EQ(host.benchmarkEnds(), 1u);
}

} // namespace
