// Races of our own code inside glib: two threads of ours write one GString
// of ours (g_string_overwrite_len), and one copies another GString of ours
// (g_strdup) while a second thread writes it, with nothing ordering them.
// Every access is made by glib's code, at the top of its stack, but the
// threads are ours and so is the memory (the strings our code made): the
// race is ours. The tests themselves pass; scripts/tsan runs this program
// and expects both races reported and kept by scripts/tsan-reports.
#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

[[gnu::noinline]] void plantedOverwrite(GString* text, const char* with) { g_string_overwrite_len(text, 0, with, 8); }

// The sanitizer reports a race once for each stack it has not reported:
// the copy's writer has a stack of its own.
[[gnu::noinline]] void plantedOverwriteWhileCopied(GString* text, const char* with) {
    g_string_overwrite_len(text, 0, with, 8);
}

[[gnu::noinline]] void plantedCopy(GString* text, gchar** copy) { *copy = g_strdup(text->str); }

}  // namespace

TEST(PlantedGlibRace, TwoThreadsOfOursOverwriteOneString) {
    GString* text = g_string_new("abcdefgh");
    // Both started before either is joined: nothing orders their writes.
    std::thread first(plantedOverwrite, text, "11111111");
    std::thread second(plantedOverwrite, text, "22222222");
    first.join();
    second.join();
    EXPECT_EQ(text->len, 8u);
    g_string_free(text, TRUE);
}

TEST(PlantedGlibRace, OneThreadCopiesAStringAnotherWrites) {
    GString* text = g_string_new("abcdefgh");
    gchar* copy = nullptr;
    std::thread writer(plantedOverwriteWhileCopied, text, "33333333");
    std::thread reader(plantedCopy, text, &copy);
    writer.join();
    reader.join();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy).size(), 8u);
    g_free(copy);
    g_string_free(text, TRUE);
}
