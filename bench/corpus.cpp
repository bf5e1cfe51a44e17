// bench_corpus: writes the benchmark's generated inputs, the same bytes on
// every run.
//
//   bench_corpus MEGABYTES TEXT_FILE DOC_FILE [SKEWED_FILE]
//
// TEXT_FILE is plain text with LF line ends: mixed-case words in lines of 20
// to 120 characters, paragraphs separated by empty lines, some tabs and
// Latin-1 letters, a few lines longer than one 134-byte piece, and the rare
// word "zanzibar" in about one line in 2,000.  DOC_FILE is a word processor
// document of the same size: paragraphs wrapped with soft line ends (0x8D
// 0x8A), ended by hard ones (0x0D 0x0A), the last letter of most words and
// the blanks that justify lines carrying bit 7, bold and underline toggles,
// and now and then a dot-command line.  SKEWED_FILE is text made to mislead
// a search that guesses from English letter frequencies which bytes are
// rare: stretches of a few MiB in which k, ck, j, q, x, z, underscores and
// digits are everywhere alternate with stretches of ordinary words, and the
// name "Warrick" stands in about one line in 3,000 of both kinds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// A small fixed-seed generator (splitmix64): the corpus must not depend on
// the platform's random library.
struct random_bits {
    std::uint64_t state = 0x4b455354524121ULL;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // 0 <= result < n
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool one_in(std::size_t n) { return below(n) == 0; }
};

// Roughly by frequency, so that picking low indexes more often gives text
// whose letters and words are spread as in prose.
constexpr std::string_view vocabulary[] = {
    "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with", "be", "by",
    "on", "not", "he", "this", "are", "or", "his", "from", "at", "which", "but", "have", "an", "had",
    "they", "you", "were", "their", "one", "all", "we", "can", "her", "has", "there", "been", "if",
    "more", "when", "will", "would", "who", "so", "no", "time", "people", "year", "way", "day", "man",
    "thing", "woman", "life", "child", "world", "school", "state", "family", "student", "group",
    "country", "problem", "hand", "part", "place", "case", "week", "company", "system", "program",
    "question", "work", "government", "number", "night", "point", "home", "water", "room", "mother",
    "area", "money", "story", "fact", "month", "lot", "right", "study", "book", "eye", "job", "word",
    "business", "issue", "side", "kind", "head", "house", "service", "friend", "father", "power",
    "hour", "game", "line", "end", "member", "law", "car", "city", "community", "name", "president",
    "team", "minute", "idea", "kid", "body", "information", "back", "parent", "face", "others",
    "level", "office", "door", "health", "person", "art", "war", "history", "party", "result",
    "change", "morning", "reason", "research", "girl", "guy", "moment", "air", "teacher", "force",
    "education", "printer", "keyboard", "diskette", "directory", "memory", "screen", "modem",
    "cursor", "buffer", "paragraph", "margin", "quickly", "jovial", "fjord", "sphinx", "quartz",
    "vex", "jumps", "lazy", "wizard", "boxing", "kayak", "yacht", "jazz", "oxygen",
};
constexpr std::size_t vocabulary_size = sizeof vocabulary / sizeof vocabulary[0];

constexpr std::string_view rare_word = "zanzibar";
constexpr std::string_view latin1_words[] = {"caf\xe9", "na\xefve", "se\xf1or", "M\xfcller", "\xe0 la", "fa\xe7" "ade"};

std::string_view pick_word(random_bits& rng) {
    // The product of two uniform picks leans towards the front of the list.
    std::size_t i = rng.below(vocabulary_size) * rng.below(vocabulary_size) / vocabulary_size;
    return vocabulary[i];
}

// The word as it stands in the text: mostly lower case, sometimes
// capitalised, upper case or of mixed case.
void put_word(std::string& out, std::string_view word, random_bits& rng) {
    std::size_t style = rng.below(100);
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        bool upper = style < 80 ? false : style < 92 ? i == 0 : style < 97 ? true : rng.one_in(2);
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        out += c;
    }
}

// One line of words, at least `length` characters long.
void put_text_line(std::string& out, std::size_t length, random_bits& rng) {
    std::size_t start = out.size();
    if (rng.one_in(20)) out += '\t';
    // Every line holds at least two words: the rare one goes in one of them.
    std::size_t rare_at = rng.one_in(2000) ? rng.below(2) : ~std::size_t{0};
    for (std::size_t word = 0; out.size() - start < length; ++word) {
        if (out.size() > start && out.back() != '\t') out += rng.one_in(40) ? '\t' : ' ';
        if (word == rare_at) {
            put_word(out, rare_word, rng);
        } else if (rng.one_in(60)) {
            out += latin1_words[rng.below(std::size(latin1_words))];
        } else {
            put_word(out, pick_word(rng), rng);
        }
        if (rng.one_in(12)) out += rng.one_in(3) ? "," : ".";
    }
    out += '\n';
}

void write_text(std::FILE* f, std::size_t size, random_bits& rng) {
    std::string out;
    std::size_t written = 0;
    while (written < size) {
        std::size_t lines = 1 + rng.below(10);
        for (std::size_t i = 0; i < lines; ++i)
            put_text_line(out, rng.one_in(1000) ? 135 + rng.below(300) : 20 + rng.below(86), rng);
        out += '\n';
        if (out.size() >= (1 << 20) || written + out.size() >= size) {
            std::fwrite(out.data(), 1, out.size(), f);
            written += out.size();
            out.clear();
        }
    }
}

// One paragraph as the word processor stores it: lines wrapped near 65
// columns with soft line ends, the justifying blanks and the last letter of
// most words with bit 7 set, the paragraph ended by a hard line end.
void put_doc_paragraph(std::string& out, random_bits& rng) {
    std::size_t words = 8 + rng.below(120);
    std::size_t column = 0;
    if (rng.one_in(3)) out += "     ", column = 5;
    for (std::size_t w = 0; w < words; ++w) {
        std::string word;
        put_word(word, pick_word(rng), rng);
        if (rng.one_in(50)) word = latin1_words[rng.below(std::size(latin1_words))];
        char effect = rng.one_in(30) ? (rng.one_in(2) ? '\x02' : '\x13') : '\0';
        if (column > 0 && column + word.size() + 1 > 65) {
            std::size_t pad = rng.below(3);
            for (std::size_t i = 0; i < pad; ++i) out += '\xa0';
            out += "\x8d\x8a";
            column = 0;
        } else if (column > 0) {
            out += ' ';
            ++column;
        }
        if (effect) out += effect;
        if (rng.below(4) != 0) word.back() = static_cast<char>(word.back() | 0x80);
        out += word;
        if (effect) out += effect;
        column += word.size();
    }
    out += ".\r\n";
}

void write_doc(std::FILE* f, std::size_t size, random_bits& rng) {
    std::string out;
    std::size_t written = 0;
    while (written < size) {
        if (rng.one_in(40)) out += rng.one_in(2) ? ".pa\r\n" : ".he Chapter heading\r\n";
        put_doc_paragraph(out, rng);
        out += "\r\n";
        if (out.size() >= (1 << 20) || written + out.size() >= size) {
            std::fwrite(out.data(), 1, out.size(), f);
            written += out.size();
            out.clear();
        }
    }
}

// Words that are common in the skewed stretches: what English counts as
// its rarest letters, the endings -ck and -zz, identifiers and numbers.
constexpr std::string_view skewed_vocabulary[] = {
    "jack", "kick", "quick", "check", "block", "stack", "lock", "unlock", "knock", "track", "wreck",
    "jinx", "zax", "buzz", "fizz", "jazz", "quiz", "kayak", "kiosk", "pickax", "quokka", "zk_lock",
    "x86_64", "jq_xz", "kz_9", "qk_2", "_kx", "z80", "0x7fff", "1024", "k8s", "vex", "jukebox",
    "quack", "zwick", "yuck", "knack", "wick", "bjork", "fjord", "zzz", "xxx", "kkk", "qq_1",
};

void write_skewed(std::FILE* f, std::size_t size, random_bits& rng) {
    constexpr std::size_t stretch = 3 << 20;
    std::string out;
    std::size_t written = 0;
    while (written < size) {
        bool skewed = (written + out.size()) / stretch % 2 == 0;
        std::size_t start = out.size();
        std::size_t length = 20 + rng.below(90);
        bool name_here = rng.one_in(3000);
        for (std::size_t word = 0; out.size() - start < length; ++word) {
            if (word > 0) out += rng.one_in(30) ? '\t' : ' ';
            if (name_here && word == 1) put_word(out, "Warrick", rng);
            else if (skewed && !rng.one_in(5))
                put_word(out, skewed_vocabulary[rng.below(std::size(skewed_vocabulary))], rng);
            else put_word(out, pick_word(rng), rng);
            if (rng.one_in(15)) out += rng.one_in(3) ? ";" : ".";
        }
        out += '\n';
        if (out.size() >= (1 << 20) || written + out.size() >= size) {
            std::fwrite(out.data(), 1, out.size(), f);
            written += out.size();
            out.clear();
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if ((argc != 4 && argc != 5) || std::atol(argv[1]) <= 0) {
        std::fputs("usage: bench_corpus MEGABYTES TEXT_FILE DOC_FILE [SKEWED_FILE]\n", stderr);
        return 2;
    }
    std::size_t size = static_cast<std::size_t>(std::atol(argv[1])) << 20;
    for (int which = 0; which < argc - 2; ++which) {
        const char* path = argv[2 + which];
        std::FILE* f = std::fopen(path, "wb");
        if (!f) {
            std::fprintf(stderr, "bench_corpus: can't write %s\n", path);
            return 1;
        }
        random_bits rng;
        if (which == 0) write_text(f, size, rng);
        else if (which == 1) write_doc(f, size, rng);
        else write_skewed(f, size, rng);
        if (std::fclose(f) != 0) {
            std::fprintf(stderr, "bench_corpus: write error on %s\n", path);
            return 1;
        }
    }
    return 0;
}
