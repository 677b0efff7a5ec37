#pragma once
// Benchmark automation client.
//
// When the program is started with "-openautomate <text>", an automation
// host drives it: the program initialises the client with the text, then
// asks the host for commands (list or set the options, list or run the
// benchmarks, run normally, exit) and reports options, benchmarks, frame
// times and results back.
//
// The client is reached through AutomationClient::get(). The default is a
// headless scripted host (ScriptedAutomationHost): tests queue its commands
// and the options it sets, and read what the program reported. Calls made
// before a successful init (or after shutdown) are refused: the host counts
// them as errors and does nothing else.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace plat {

namespace automation {

// Command codes.
enum CommandCode : uint32_t {
    COMMAND_EXIT = 0,
    COMMAND_RUN = 1,
    COMMAND_GET_ALL_OPTIONS = 2,
    COMMAND_GET_CURRENT_OPTIONS = 3,
    COMMAND_SET_OPTIONS = 4,
    COMMAND_GET_BENCHMARKS = 5,
    COMMAND_RUN_BENCHMARK = 6,
};

// Data types of option and result values.
enum DataType : uint32_t {
    TYPE_INT = 2,
    TYPE_FLOAT = 3,
    TYPE_ENUM = 4, // the value is the text of one choice
    TYPE_BOOL = 5,
};

// Signals.
enum Signal : uint32_t {
    SIGNAL_ERROR = 1,
};
// Message kind of an error message sent with SIGNAL_ERROR.
constexpr uint32_t MESSAGE_ERROR = 0x21;
// Word the program stores in every option it offers.
constexpr uint32_t OPTION_TAG = 0x20;

// One value; the data type tells which member holds it.
union Value {
    const char* text; // TYPE_ENUM
    int64_t integer;  // TYPE_INT
    double real;      // TYPE_FLOAT
    int32_t boolean;  // TYPE_BOOL: non-zero is true
};

// Records exchanged with the host; `size` holds the record's size.
struct Command {
    uint32_t size = sizeof(Command);
    uint32_t code = COMMAND_EXIT;
    const char* benchmarkName = nullptr; // COMMAND_RUN_BENCHMARK
};

struct Option {
    uint32_t size = sizeof(Option);
    uint32_t dataType = 0;
    const char* name = nullptr;
    Value value{};
    Value minimum{};
    Value maximum{};
    int32_t stepCount = -1;
    uint32_t tag = 0;
};

struct Message {
    uint32_t size = sizeof(Message);
    uint32_t kind = MESSAGE_ERROR;
    const char* text = nullptr;
};

struct Version {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t custom = 0;
    uint32_t build = 0;
};

} // namespace automation

class AutomationClient {
public:
    virtual ~AutomationClient() = default;

    // Starts a session with the host named by `initText`; fills `version`
    // (may be null). False when the host refuses.
    virtual bool init(const char* initText, automation::Version* version) = 0;
    // Ends the session; later calls are refused until the next init.
    virtual void shutdown() = 0;
    // The next command of the host (also stored in `command`).
    virtual uint32_t getNextCommand(automation::Command* command) = 0;
    // The next option the host wants set; null when there is none. Valid
    // until the next call.
    virtual const automation::Option* getNextOption() = 0;
    // Offers an option (all-options listing). The host copies what it keeps.
    virtual void addOption(const automation::Option& option) = 0;
    // Reports an option's current value.
    virtual void addOptionValue(const char* name, uint32_t dataType, const automation::Value& value) = 0;
    // Reports a result of the running benchmark.
    virtual void addResultValue(const char* name, uint32_t dataType, const automation::Value& value) = 0;
    // Offers a benchmark (benchmark listing).
    virtual void addBenchmark(const char* name) = 0;
    virtual void startBenchmark() = 0;
    // One measured frame; `time` is the time measured so far.
    virtual void displayFrame(double time) = 0;
    virtual void endBenchmark() = 0;
    virtual void sendSignal(uint32_t signal, const automation::Message* message) = 0;

    // The client in use; never null (the default scripted host unless a
    // test installed another).
    static AutomationClient& get();
    // Installs `client` (null restores the default). Returns the previous one.
    static AutomationClient* install(AutomationClient* client);
};

// A host that runs a script: the commands and options queued by a test, and
// a record of everything the program reported.
class ScriptedAutomationHost final : public AutomationClient {
public:
    // Copies of what the program reported.
    struct OptionRecord {
        std::string name;
        uint32_t dataType = 0;
        std::string text; // TYPE_ENUM value
        int64_t integer = 0;
        double real = 0.0;
        bool boolean = false;
        // Range (TYPE_INT in `integer`, TYPE_FLOAT in `real` members).
        int64_t minimumInteger = 0;
        int64_t maximumInteger = 0;
        double minimumReal = 0.0;
        double maximumReal = 0.0;
        int32_t stepCount = -1;
        uint32_t tag = 0;
    };
    struct SignalRecord {
        uint32_t signal = 0;
        uint32_t messageKind = 0;
        std::string text;
    };
    struct QueuedOption {
        std::string name;
        uint32_t dataType = 0;
        std::string text;
        automation::Value value{};
    };

    bool init(const char* initText, automation::Version* version) override;
    void shutdown() override;
    uint32_t getNextCommand(automation::Command* command) override;
    const automation::Option* getNextOption() override;
    void addOption(const automation::Option& option) override;
    void addOptionValue(const char* name, uint32_t dataType, const automation::Value& value) override;
    void addResultValue(const char* name, uint32_t dataType, const automation::Value& value) override;
    void addBenchmark(const char* name) override;
    void startBenchmark() override;
    void displayFrame(double time) override;
    void endBenchmark() override;
    void sendSignal(uint32_t signal, const automation::Message* message) override;

    // ---- Script ----

    // Appends a command. When the queue is empty the host answers
    // COMMAND_EXIT (the host has gone).
    void queueCommand(uint32_t code, const char* benchmarkName = nullptr);
    // Appends an option for the next COMMAND_SET_OPTIONS; each set-options
    // command hands out the options queued so far, then null.
    void queueEnumOption(const char* name, const char* text);
    void queueIntOption(const char* name, int64_t value);
    void queueFloatOption(const char* name, double value);
    void queueBoolOption(const char* name, bool value);
    // Appends an option of any data type with a raw value (integer member).
    void queueRawOption(const char* name, uint32_t dataType, int64_t raw);
    // Whether init accepts (default true).
    void setInitResult(bool accept) { mInitResult = accept; }
    // Back to the state of a new host.
    void clear();

    // ---- Record ----

    bool isInitialised() const { return mInitialised; }
    uint32_t initCalls() const { return mInitCalls; }
    const std::string& initText() const { return mInitText; }
    uint32_t shutdownCalls() const { return mShutdownCalls; }
    // Calls refused because no session was open.
    uint32_t errorCount() const { return mErrors; }
    uint32_t commandsServed() const { return mCommandsServed; }
    size_t pendingCommands() const { return mCommands.size(); }
    const std::vector<OptionRecord>& options() const { return mOptions; }
    const std::vector<OptionRecord>& optionValues() const { return mOptionValues; }
    const std::vector<OptionRecord>& results() const { return mResults; }
    const std::vector<std::string>& benchmarks() const { return mBenchmarks; }
    const std::vector<SignalRecord>& signals() const { return mSignals; }
    const std::vector<double>& frames() const { return mFrames; }
    uint32_t benchmarkStarts() const { return mStarts; }
    uint32_t benchmarkEnds() const { return mEnds; }
    // Frames reported since the last benchmark start.
    uint32_t framesOfLastRun() const { return mFramesOfRun; }

private:
    bool refuse();
    // Appends an option of the given name (null: empty) and data type, its
    // value left for the caller to fill.
    QueuedOption& queueOption(const char* name, uint32_t dataType);
    static OptionRecord record(const char* name, uint32_t dataType, const automation::Value& value);

    struct QueuedCommand {
        uint32_t code = 0;
        bool hasName = false;
        std::string name;
    };

    bool mInitResult = true;
    bool mInitialised = false;
    uint32_t mInitCalls = 0;
    std::string mInitText;
    uint32_t mShutdownCalls = 0;
    uint32_t mErrors = 0;
    uint32_t mCommandsServed = 0;
    std::deque<QueuedCommand> mCommands;
    QueuedCommand mCurrentCommand;
    std::deque<QueuedOption> mQueuedOptions;
    QueuedOption mCurrentOption;
    automation::Option mOptionOut;
    bool mSettingOptions = false;
    std::vector<OptionRecord> mOptions;
    std::vector<OptionRecord> mOptionValues;
    std::vector<OptionRecord> mResults;
    std::vector<std::string> mBenchmarks;
    std::vector<SignalRecord> mSignals;
    std::vector<double> mFrames;
    uint32_t mStarts = 0;
    uint32_t mEnds = 0;
    uint32_t mFramesOfRun = 0;
};

} // namespace plat
