#include "platform/PlatStore.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatStoreTest, NoStoreUnlessAClientIsInstalled) {
    plat::StoreClient::install(nullptr);
    EXPECT_EQ(plat::StoreClient::get(), nullptr);
    EXPECT_FALSE(plat::storeInit());

    plat::RecordingStoreClient client;
    client.mLanguage = "german";
    EXPECT_EQ(plat::StoreClient::install(&client), nullptr);
    EXPECT_TRUE(plat::storeInit());
    EXPECT_EQ(client.mInitCalls, 1u);
    EXPECT_STREQ(plat::StoreClient::get()->currentGameLanguage(), "german");
    EXPECT_TRUE(plat::StoreClient::get()->setRichPresence("playGVK", "true"));
    EXPECT_EQ(client.mPresence.at("playGVK"), "true");
    EXPECT_FALSE(plat::StoreClient::get()->setRichPresence(nullptr, "x"));

    client.mInitResult = false;
    EXPECT_FALSE(plat::storeInit());
    EXPECT_EQ(plat::StoreClient::install(nullptr), &client);
}

} // namespace
