// bench_corpus: writes the benchmark's generated inputs, the same bytes on
// every run.
//
//   bench_corpus MEGABYTES KIND FILE [KIND FILE]...
//
// Each FILE is MEGABYTES MiB of one KIND:
//
// text: plain text with LF line ends: mixed-case words in lines of 20 to 120
// characters, paragraphs separated by empty lines, some tabs and Latin-1
// letters, a few lines longer than one 134-byte piece, and the rare word
// "zanzibar" in about one line in 2,000.
//
// doc: a word processor document: paragraphs wrapped with soft line ends
// (0x8D 0x8A), ended by hard ones (0x0D 0x0A), the last letter of most words
// and the blanks that justify lines carrying bit 7, bold and underline
// toggles, and now and then a dot-command line.
//
// skewed: text made to mislead a search that guesses from English letter
// frequencies which bytes are rare: stretches of a few MiB in which k, ck,
// j, q, x, z, underscores and digits are everywhere alternate with stretches
// of ordinary words, and the name "Warrick" stands in about one line in
// 3,000 of both kinds.
//
// logs: a system log as a busy server writes it: time-stamped lines from a
// kernel, a mail and a login service, web access lines with client
// addresses and agents, and an application's JSON records with hex request
// and trace identifiers, of which about one in 50 is a few KiB long and one
// in 2,000 carries a dump of 60 KiB to 700 KiB on a single line.
//
// minified: JavaScript bundles as a minifier leaves them: each a licence
// comment of a few short lines, then the whole program on one line of 50
// KiB to 1.5 MiB (one- and two-letter names, member chains, string and
// number literals), then a source-map comment.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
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

// A service's view of the clock: seconds since midnight, moving on by a
// little with every line.
struct log_clock {
    std::uint64_t micros = 8ULL * 3600 * 1000000;
    void tick(random_bits& rng) { micros += rng.below(20000); }
    void put_iso(std::string& out) const {
        char buf[64];
        std::uint64_t s = micros / 1000000 % 86400;
        std::snprintf(buf, sizeof buf, "2026-12-24T%02u:%02u:%02u.%06u+00:00",
                      static_cast<unsigned>(s / 3600), static_cast<unsigned>(s / 60 % 60),
                      static_cast<unsigned>(s % 60), static_cast<unsigned>(micros % 1000000));
        out += buf;
    }
};

void put_hex(std::string& out, std::size_t digits, random_bits& rng) {
    static constexpr char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < digits; ++i) out += hex[rng.below(16)];
}

void put_number(std::string& out, std::uint64_t n) { out += std::to_string(n); }

// Client addresses cluster in a few networks, as real traffic does.
void put_address(std::string& out, random_bits& rng) {
    static constexpr std::string_view networks[] = {"10.0.", "10.12.", "172.16.", "192.168.1.", "203.0.113.", "198.51.100."};
    std::string_view net = networks[rng.below(std::size(networks))];
    out += net;
    if (net.size() < 8) {
        put_number(out, rng.below(256));
        out += '.';
    }
    put_number(out, 1 + rng.below(254));
}

void put_log_line(std::string& out, log_clock& clock, random_bits& rng) {
    static constexpr std::string_view paths[] = {"/", "/index.html", "/api/v2/orders", "/api/v2/users/search",
                                                 "/static/app.js", "/static/style.css", "/login", "/metrics"};
    static constexpr std::string_view agents[] = {
        "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0",
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36",
        "curl/8.11.1", "Prometheus/2.53.0", "Go-http-client/1.1"};
    static constexpr std::string_view levels[] = {"debug", "info", "info", "info", "warn", "error"};
    clock.tick(rng);
    clock.put_iso(out);
    out += " web-";
    put_number(out, 1 + rng.below(4));
    std::size_t kind = rng.below(100);
    if (kind < 8) {
        out += " kernel: [";
        put_number(out, clock.micros / 1000000);
        out += '.';
        put_number(out, 100000 + rng.below(900000));
        out += rng.one_in(2) ? "] nf_conntrack: table full, dropping packet" : "] eth0: renamed from veth";
        if (rng.one_in(2)) put_hex(out, 7, rng);
    } else if (kind < 16) {
        out += " sshd[";
        put_number(out, 1000 + rng.below(60000));
        out += rng.one_in(3) ? "]: Failed password for invalid user admin from " : "]: Accepted publickey for deploy from ";
        put_address(out, rng);
        out += " port ";
        put_number(out, 1024 + rng.below(64000));
        out += " ssh2: ED25519 SHA256:";
        put_hex(out, 43, rng);
    } else if (kind < 22) {
        out += " postfix/smtpd[";
        put_number(out, 1000 + rng.below(60000));
        out += "]: ";
        put_hex(out, 10, rng);
        out += ": client=mail.example.org[";
        put_address(out, rng);
        out += "], sasl_method=PLAIN, sasl_username=alerts@example.org";
    } else if (kind < 60) {
        out += " nginx: ";
        put_address(out, rng);
        out += " - - [24/Dec/2026:08:59:21 +0000] \"";
        out += rng.one_in(4) ? "POST " : "GET ";
        out += paths[rng.below(std::size(paths))];
        if (rng.one_in(2)) {
            out += "?q=";
            put_hex(out, 4 + rng.below(12), rng);
            out += "&page=";
            put_number(out, rng.below(40));
        }
        out += " HTTP/1.1\" ";
        put_number(out, rng.one_in(20) ? 404 : rng.one_in(50) ? 500 : 200);
        out += ' ';
        put_number(out, rng.below(200000));
        out += " \"-\" \"";
        out += agents[rng.below(std::size(agents))];
        out += '"';
    } else {
        out += " orders[";
        put_number(out, 2000 + rng.below(100));
        out += "]: {\"level\":\"";
        out += levels[rng.below(std::size(levels))];
        out += "\",\"request_id\":\"";
        put_hex(out, 32, rng);
        out += "\",\"client\":\"";
        put_address(out, rng);
        out += "\",\"latency_ms\":";
        put_number(out, rng.below(3000));
        // Most records are short; some carry the items of an order, and a
        // few a whole cache dump on one line.
        std::size_t items = rng.one_in(2000) ? 1000 + rng.below(10000) : rng.one_in(50) ? 20 + rng.below(80) : rng.below(3);
        if (items > 0) {
            out += ",\"items\":[";
            for (std::size_t i = 0; i < items; ++i) {
                if (i > 0) out += ',';
                out += "{\"sku\":\"";
                put_hex(out, 12, rng);
                out += "\",\"qty\":";
                put_number(out, 1 + rng.below(9));
                out += ",\"trace\":\"";
                put_hex(out, 16, rng);
                out += "\"}";
            }
            out += ']';
        }
        out += '}';
    }
    out += '\n';
}

void write_logs(std::FILE* f, std::size_t size, random_bits& rng) {
    std::string out;
    log_clock clock;
    std::size_t written = 0;
    while (written < size) {
        put_log_line(out, clock, rng);
        if (out.size() >= (1 << 20) || written + out.size() >= size) {
            std::size_t n = std::min(out.size(), size - written);
            std::fwrite(out.data(), 1, n, f);
            written += n;
            out.clear();
        }
    }
}

// Names a minifier keeps: the APIs and properties a bundle calls by name.
constexpr std::string_view js_members[] = {
    "length", "push", "call", "apply", "exports", "default", "createElement",
    "addEventListener", "removeEventListener", "querySelector", "getAttribute", "setAttribute",
    "style", "width", "height", "map", "filter", "forEach", "reduce", "indexOf", "slice", "splice",
    "concat", "join", "split", "replace", "toString", "hasOwnProperty", "defineProperty",
    "keys", "assign", "then", "catch", "resolve", "reject", "value", "data", "options", "props",
    "state", "render", "update", "children", "parentNode", "getContext", "fillRect", "Math",
    "floor", "max", "min", "abs", "PI", "__esModule", "Symbol",
    "iterator", "next", "done", "buffer", "byteLength", "subarray", "set", "get", "delete"};
constexpr std::string_view js_keywords[] = {"function", "return", "var", "let", "const", "this",
                                            "new", "typeof", "void", "instanceof", "null",
                                            "undefined", "if", "else", "for", "while", "case"};
constexpr std::string_view js_strings[] = {
    "use strict", "object", "function", "string", "number", "undefined", "Invalid argument",
    "Cannot read property", "click", "mousemove", "resize", "div", "canvas", "px", "transform",
    "translate(", "rgba(0,0,0,.5)", "#fff", "application/json", "Content-Type", "GET", "POST"};

// A short name as a minifier makes it: one or two letters, sometimes with
// $ or _.
void put_js_name(std::string& out, random_bits& rng) {
    static constexpr char first[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ$_";
    if (rng.one_in(5000)) {
        out += rng.one_in(4) ? "$$" : "useState";
        return;
    }
    out += first[rng.below(sizeof first - 1)];
    if (rng.one_in(3)) out += "abcdefghijklmnopqrstuvwxyz0123456789"[rng.below(36)];
}

void put_js_expression(std::string& out, random_bits& rng, int depth) {
    std::size_t kind = rng.below(depth > 2 ? 5 : 9);
    if (kind == 0) {
        put_js_name(out, rng);
    } else if (kind == 1) {
        std::size_t style = rng.below(6);
        if (style == 0 && rng.one_in(30)) out += "0x", put_hex(out, 1 + rng.below(6), rng);
        else if (style == 1) out += "!0";
        else if (style == 2) out += "!1";
        else if (style == 3) out += "1e3";
        else put_number(out, rng.below(style == 4 ? 10 : 100000));
    } else if (kind == 2) {
        out += '"';
        out += js_strings[rng.below(std::size(js_strings))];
        out += '"';
    } else if (kind == 3 || kind == 4) {
        put_js_name(out, rng);
        for (std::size_t i = 0, n = 1 + rng.below(3); i < n; ++i) {
            out += '.';
            out += js_members[rng.below(std::size(js_members))];
        }
    } else if (kind == 5) {
        put_js_expression(out, rng, depth + 1);
        static constexpr std::string_view ops[] = {"+", "-", "*", "===", "!==", "&&", "||", "<", ">=", "|", "&", "?"};
        std::string_view op = ops[rng.below(std::size(ops))];
        out += op;
        put_js_expression(out, rng, depth + 1);
        if (op == "?") out += ':', put_js_expression(out, rng, depth + 1);
    } else if (kind == 6) {
        put_js_name(out, rng);
        out += '(';
        for (std::size_t i = 0, n = rng.below(4); i < n; ++i) {
            if (i > 0) out += ',';
            put_js_expression(out, rng, depth + 1);
        }
        out += ')';
    } else if (kind == 7 && rng.one_in(8)) {
        out += "function(";
        put_js_name(out, rng);
        out += ',';
        put_js_name(out, rng);
        out += "){";
        for (std::size_t i = 0, n = 1 + rng.below(4); i < n; ++i) {
            put_js_expression(out, rng, depth + 1);
            out += ';';
        }
        out += "return ";
        put_js_expression(out, rng, depth + 1);
        out += '}';
    } else if (kind == 8) {
        out += '{';
        for (std::size_t i = 0, n = 1 + rng.below(4); i < n; ++i) {
            if (i > 0) out += ',';
            out += js_members[rng.below(std::size(js_members))];
            out += ':';
            put_js_expression(out, rng, depth + 1);
        }
        out += '}';
    } else {
        out += '[';
        put_js_expression(out, rng, depth + 1);
        out += ",0,";
        put_number(out, rng.below(1000));
        out += ']';
    }
}

void put_js_statement(std::string& out, random_bits& rng) {
    std::size_t kind = rng.below(10);
    if (kind < 3) {
        out += js_keywords[rng.one_in(10) ? 0 : 1 + rng.below(2)]; // function, return, var
        out += ' ';
        put_js_name(out, rng);
        out += '=';
        put_js_expression(out, rng, 0);
    } else if (kind < 5 && rng.one_in(15)) {
        put_js_name(out, rng);
        out += ".prototype.";
        out += js_members[rng.below(std::size(js_members))];
        out += '=';
        put_js_expression(out, rng, 1);
    } else if (kind == 5) {
        out += "if(";
        put_js_expression(out, rng, 1);
        out += ")throw new TypeError(\"";
        out += js_strings[rng.below(std::size(js_strings))];
        out += "\")";
    } else if (kind == 6) {
        out += "for(var ";
        put_js_name(out, rng);
        out += "=0,n=t.length;i<n;i++)";
        put_js_expression(out, rng, 1);
    } else {
        std::string_view keyword = js_keywords[1 + rng.below(std::size(js_keywords) - 1)];
        out += keyword;
        out += ' ';
        put_js_expression(out, rng, 0);
    }
    out += rng.one_in(3) ? "," : ";";
}

void write_minified(std::FILE* f, std::size_t size, random_bits& rng) {
    std::string out;
    std::size_t written = 0;
    for (std::size_t bundle = 0; written < size; ++bundle) {
        out += "/*!\n * bundle-";
        put_number(out, bundle);
        out += " v3.";
        put_number(out, rng.below(20));
        out += ".0\n * (c) 2026 the authors; released under the MIT License\n */\n";
        std::size_t length = rng.one_in(8) ? (1 << 20) + rng.below(1 << 19) : 50000 + rng.below(400000);
        std::size_t start = out.size();
        out += "!function(e,t){\"object\"==typeof exports&&\"undefined\"!=typeof module?module.exports=t():e.bundle=t()}(this,function(){\"use strict\";";
        while (out.size() - start < length) {
            put_js_statement(out, rng);
            if (out.size() >= (1 << 20)) {
                std::size_t n = std::min(out.size(), size - written);
                std::fwrite(out.data(), 1, n, f);
                written += n;
                start -= std::min(start, out.size());
                length -= std::min(length, out.size());
                out.clear();
                if (written >= size) return;
            }
        }
        out += "});\n//# sourceMappingURL=bundle.min.js.map\n";
        if (out.size() >= (1 << 20) || written + out.size() >= size) {
            std::size_t n = std::min(out.size(), size - written);
            std::fwrite(out.data(), 1, n, f);
            written += n;
            out.clear();
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2 != 0 || std::atol(argv[1]) <= 0) {
        std::fputs("usage: bench_corpus MEGABYTES KIND FILE [KIND FILE]...\n"
                   "kinds: text doc skewed logs minified\n", stderr);
        return 2;
    }
    using writer = void (*)(std::FILE*, std::size_t, random_bits&);
    struct kind {
        std::string_view name;
        writer write;
    };
    static constexpr kind kinds[] = {{"text", write_text}, {"doc", write_doc}, {"skewed", write_skewed},
                                     {"logs", write_logs}, {"minified", write_minified}};
    std::size_t size = static_cast<std::size_t>(std::atol(argv[1])) << 20;
    for (int i = 2; i + 1 < argc; i += 2) {
        const kind* k = std::find_if(std::begin(kinds), std::end(kinds),
                                     [&](const kind& x) { return x.name == argv[i]; });
        if (k == std::end(kinds)) {
            std::fprintf(stderr, "bench_corpus: no kind %s (text doc skewed logs minified)\n", argv[i]);
            return 2;
        }
        const char* path = argv[i + 1];
        std::FILE* f = std::fopen(path, "wb");
        if (!f) {
            std::fprintf(stderr, "bench_corpus: can't write %s\n", path);
            return 1;
        }
        random_bits rng;
        k->write(f, size, rng);
        if (std::fclose(f) != 0) {
            std::fprintf(stderr, "bench_corpus: write error on %s\n", path);
            return 1;
        }
    }
    return 0;
}
