#pragma once
// Store client.
//
// The program asks the store client whether it runs under the store, which
// language the user chose for the game, and publishes a presence key that
// friends' clients read. There is no store here: by default no client is
// installed and initialisation fails, which the program treats as "no
// store". Tests install a client of their own (RecordingStoreClient below).

#include <cstdint>
#include <map>
#include <string>

namespace plat {

class StoreClient {
public:
    virtual ~StoreClient() = default;
    // True when the client started and a store is there.
    virtual bool init() = 0;
    // The game language the user chose ("english", "french", ...); never null.
    virtual const char* currentGameLanguage() = 0;
    // Publishes a presence key with its value; false when refused.
    virtual bool setRichPresence(const char* key, const char* value) = 0;

    // The installed client, null when there is none.
    static StoreClient* get();
    // Installs `client` (null: none). Returns the previous one.
    static StoreClient* install(StoreClient* client);
};

// Initialises the installed client; false without one.
bool storeInit();

// A client for tests: answers what it was given and records presence.
class RecordingStoreClient final : public StoreClient {
public:
    bool init() override {
        ++mInitCalls;
        return mInitResult;
    }
    const char* currentGameLanguage() override { return mLanguage.c_str(); }
    bool setRichPresence(const char* key, const char* value) override {
        if (!key) return false;
        mPresence[key] = value ? value : "";
        return true;
    }

    bool mInitResult = true;
    uint32_t mInitCalls = 0;
    std::string mLanguage = "english";
    std::map<std::string, std::string> mPresence;
};

} // namespace plat
