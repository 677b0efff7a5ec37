#include "platform/PlatAutomation.h"

namespace plat {

namespace {

ScriptedAutomationHost& defaultHost() {
    static ScriptedAutomationHost host;
    return host;
}

AutomationClient* gClient = nullptr;

} // namespace

AutomationClient& AutomationClient::get() { return gClient != nullptr ? *gClient : defaultHost(); }

AutomationClient* AutomationClient::install(AutomationClient* client) {
    AutomationClient* previous = gClient;
    gClient = client;
    return previous;
}

// ---------------------------------------------------------------------------
// Session

bool ScriptedAutomationHost::init(const char* initText, automation::Version* version) {
    ++mInitCalls;
    mInitText = initText != nullptr ? initText : "";
    if (!mInitResult) return false;
    mInitialised = true;
    if (version != nullptr) {
        version->major = 1;
        version->minor = 0;
        version->custom = 0;
        version->build = 0;
    }
    return true;
}

void ScriptedAutomationHost::shutdown() {
    if (refuse()) return;
    ++mShutdownCalls;
    mInitialised = false;
}

bool ScriptedAutomationHost::refuse() {
    if (mInitialised) return false;
    ++mErrors;
    return true;
}

// ---------------------------------------------------------------------------
// Commands and options handed to the program

uint32_t ScriptedAutomationHost::getNextCommand(automation::Command* command) {
    if (refuse()) {
        if (command != nullptr) {
            command->code = automation::COMMAND_EXIT;
            command->benchmarkName = nullptr;
        }
        return automation::COMMAND_EXIT;
    }
    if (mCommands.empty()) {
        mCurrentCommand = QueuedCommand{};
    } else {
        mCurrentCommand = std::move(mCommands.front());
        mCommands.pop_front();
    }
    ++mCommandsServed;
    if (command != nullptr) {
        command->size = sizeof(automation::Command);
        command->code = mCurrentCommand.code;
        command->benchmarkName = mCurrentCommand.hasName ? mCurrentCommand.name.c_str() : nullptr;
    }
    return mCurrentCommand.code;
}

const automation::Option* ScriptedAutomationHost::getNextOption() {
    if (refuse()) return nullptr;
    if (mQueuedOptions.empty()) return nullptr;
    mCurrentOption = std::move(mQueuedOptions.front());
    mQueuedOptions.pop_front();
    mOptionOut = automation::Option{};
    mOptionOut.dataType = mCurrentOption.dataType;
    mOptionOut.name = mCurrentOption.name.c_str();
    if (mCurrentOption.dataType == automation::TYPE_ENUM) {
        mOptionOut.value.text = mCurrentOption.text.c_str();
    } else {
        mOptionOut.value = mCurrentOption.value;
    }
    return &mOptionOut;
}

void ScriptedAutomationHost::queueCommand(uint32_t code, const char* benchmarkName) {
    QueuedCommand c;
    c.code = code;
    c.hasName = benchmarkName != nullptr;
    if (benchmarkName != nullptr) c.name = benchmarkName;
    mCommands.push_back(std::move(c));
}

ScriptedAutomationHost::QueuedOption& ScriptedAutomationHost::queueOption(const char* name, uint32_t dataType) {
    QueuedOption& o = mQueuedOptions.emplace_back();
    o.name = name != nullptr ? name : "";
    o.dataType = dataType;
    return o;
}

void ScriptedAutomationHost::queueEnumOption(const char* name, const char* text) {
    queueOption(name, automation::TYPE_ENUM).text = text != nullptr ? text : "";
}

void ScriptedAutomationHost::queueIntOption(const char* name, int64_t value) {
    queueOption(name, automation::TYPE_INT).value.integer = value;
}

void ScriptedAutomationHost::queueFloatOption(const char* name, double value) {
    queueOption(name, automation::TYPE_FLOAT).value.real = value;
}

void ScriptedAutomationHost::queueBoolOption(const char* name, bool value) {
    queueOption(name, automation::TYPE_BOOL).value.boolean = value ? 1 : 0;
}

void ScriptedAutomationHost::queueRawOption(const char* name, uint32_t dataType, int64_t raw) {
    queueOption(name, dataType).value.integer = raw;
}

void ScriptedAutomationHost::clear() { *this = ScriptedAutomationHost{}; }

// ---------------------------------------------------------------------------
// What the program reports

ScriptedAutomationHost::OptionRecord ScriptedAutomationHost::record(const char* name, uint32_t dataType,
                                                                    const automation::Value& value) {
    OptionRecord r;
    r.name = name != nullptr ? name : "";
    r.dataType = dataType;
    switch (dataType) {
    case automation::TYPE_ENUM: r.text = value.text != nullptr ? value.text : ""; break;
    case automation::TYPE_INT: r.integer = value.integer; break;
    case automation::TYPE_FLOAT: r.real = value.real; break;
    case automation::TYPE_BOOL: r.boolean = value.boolean != 0; break;
    default: break;
    }
    return r;
}

void ScriptedAutomationHost::addOption(const automation::Option& option) {
    if (refuse()) return;
    OptionRecord r = record(option.name, option.dataType, option.value);
    if (option.dataType == automation::TYPE_INT) {
        r.minimumInteger = option.minimum.integer;
        r.maximumInteger = option.maximum.integer;
    } else if (option.dataType == automation::TYPE_FLOAT) {
        r.minimumReal = option.minimum.real;
        r.maximumReal = option.maximum.real;
    }
    r.stepCount = option.stepCount;
    r.tag = option.tag;
    mOptions.push_back(std::move(r));
}

void ScriptedAutomationHost::addOptionValue(const char* name, uint32_t dataType, const automation::Value& value) {
    if (refuse()) return;
    mOptionValues.push_back(record(name, dataType, value));
}

void ScriptedAutomationHost::addResultValue(const char* name, uint32_t dataType, const automation::Value& value) {
    if (refuse()) return;
    mResults.push_back(record(name, dataType, value));
}

void ScriptedAutomationHost::addBenchmark(const char* name) {
    if (refuse()) return;
    mBenchmarks.emplace_back(name != nullptr ? name : "");
}

void ScriptedAutomationHost::startBenchmark() {
    if (refuse()) return;
    ++mStarts;
    mFramesOfRun = 0;
}

void ScriptedAutomationHost::displayFrame(double time) {
    if (refuse()) return;
    mFrames.push_back(time);
    ++mFramesOfRun;
}

void ScriptedAutomationHost::endBenchmark() {
    if (refuse()) return;
    ++mEnds;
}

void ScriptedAutomationHost::sendSignal(uint32_t signal, const automation::Message* message) {
    if (refuse()) return;
    SignalRecord r;
    r.signal = signal;
    if (message != nullptr) {
        r.messageKind = message->kind;
        r.text = message->text != nullptr ? message->text : "";
    }
    mSignals.push_back(std::move(r));
}

} // namespace plat
