#include "ui_framework/text/text_system.hpp"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"

namespace ui {

namespace {

std::string lower(std::string_view s) { return quorvane_core::to_ascii_lower(s); }

// Decodes one UTF-8 sequence at `i`; malformed bytes decode as U+FFFD one byte long.
char32_t decode(std::string_view s, std::size_t i, std::size_t& length) {
    if (const auto c = quorvane_core::decode_utf8_char(s.substr(i))) {
        length = c->length;
        return c->code_point;
    }
    length = 1;
    return 0xfffd;
}

// Characters that belong to the cluster before them and so must use the same face.
bool joins_previous(char32_t c, char32_t previous) {
    if (previous == 0x200d) {
        return true;  // after a zero-width joiner
    }
    if (c == 0x200d || (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0x1f3fb && c <= 0x1f3ff) ||
        (c >= 0xe0100 && c <= 0xe01ef)) {
        return true;
    }
    auto category = u_charType(static_cast<UChar32>(c));
    return category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_COMBINING_SPACING_MARK;
}

hb_tag_t feature_tag(const std::string& tag) {
    char t[4] = {' ', ' ', ' ', ' '};
    for (std::size_t i = 0; i < 4 && i < tag.size(); ++i) {
        t[i] = tag[i];
    }
    return HB_TAG(t[0], t[1], t[2], t[3]);
}

// The load preload_font_configuration() started. fontconfig does not wait for a load under way: a second thread
// asking meanwhile loads everything again beside it, so askers here wait for the one under way instead. Never
// destroyed: the loading thread is not joined and may outlive everything else.
struct ConfigurationLoad {
    std::mutex lock;
    std::condition_variable done;
    bool running = false;
};

ConfigurationLoad& configuration_load() {
    static auto* load = new ConfigurationLoad;
    return *load;
}

// Before anything that asks fontconfig (a face Qt opens, a font it matches): returns once a load started ahead ended.
void await_font_configuration() {
    ConfigurationLoad& load = configuration_load();
    std::unique_lock guard(load.lock);
    load.done.wait(guard, [&] { return !load.running; });
}

// Registered font files Qt's font database has not learned yet (of every text system: the database is the
// process's). Qt's registration makes fontconfig read every character of the font and drops Qt's whole font list, to
// be listed again from all installed fonts; nothing drawn from the registered faces needs it, so it waits until a
// text system first asks Qt or fontconfig about fonts (a family not registered, a character the registered faces
// lack).
std::vector<QByteArray>& unknown_to_qt() {
    static std::vector<QByteArray> files;
    return files;
}

// Before every question to Qt's font database or to fontconfig's font list, so that they answer with the registered
// fonts among the installed ones; a load of fontconfig's configuration started ahead is waited for first.
void teach_qt_registered_fonts() {
    await_font_configuration();
    std::vector<QByteArray>& files = unknown_to_qt();
    for (const QByteArray& data : files) {
        QFontDatabase::addApplicationFontFromData(data);
    }
    files.clear();
}

}  // namespace

struct Face {
    QRawFont raw;  // at the reference size
    hb_face_t* hb_face = nullptr;
    hb_font_t* hb_font = nullptr;
    float units_per_em = 1000;
    std::string family;
    int weight = 400;
    FontStyle style = FontStyle::normal;
    std::unordered_map<std::uint32_t, QRawFont> sized;  // by the bit pattern of the pixel size

    ~Face() {
        if (hb_font) {
            hb_font_destroy(hb_font);
        }
        if (hb_face) {
            hb_face_destroy(hb_face);
        }
    }

    const QRawFont& at_size(float size) {
        std::uint32_t key = 0;
        std::memcpy(&key, &size, sizeof key);
        auto it = sized.find(key);
        if (it == sized.end()) {
            QRawFont copy = raw;
            copy.setPixelSize(size);
            it = sized.emplace(key, copy).first;
        }
        return it->second;
    }

    bool has_glyph(char32_t c) const {
        hb_codepoint_t glyph = 0;
        return hb_font_get_nominal_glyph(hb_font, c, &glyph) != 0;
    }
};

namespace {

constexpr float kReferenceSize = 64;

hb_blob_t* reference_table(hb_face_t*, hb_tag_t tag, void* user) {
    auto* face = static_cast<Face*>(user);
    char name[4] = {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16), static_cast<char>(tag >> 8),
                    static_cast<char>(tag)};
    QByteArray bytes = face->raw.fontTable(name);
    if (bytes.isEmpty()) {
        return nullptr;
    }
    auto* holder = new QByteArray(std::move(bytes));
    return hb_blob_create(holder->constData(), static_cast<unsigned>(holder->size()), HB_MEMORY_MODE_READONLY, holder,
                          [](void* p) { delete static_cast<QByteArray*>(p); });
}

// A face Qt made up for characters no font has (it draws boxes) carries no font tables, and asking it for its family
// name crashes Qt: such a face is no face for us.
bool has_font_tables(const QRawFont& raw) { return raw.isValid() && !raw.fontTable("head").isEmpty(); }

// The face's weight class from its OS/2 table: Qt reports only regular or bold for faces loaded from bytes, which
// would make a medium or semibold face stand in for the regular one.
int weight_of(const QRawFont& raw) {
    const QByteArray os2 = raw.fontTable("OS/2");
    if (os2.size() >= 6) {
        const int weight = (static_cast<unsigned char>(os2[4]) << 8) | static_cast<unsigned char>(os2[5]);
        if (weight >= 1 && weight <= 1000) {
            return weight;
        }
    }
    return raw.weight();
}

FontStyle style_of(const QRawFont& raw) {
    switch (raw.style()) {
        case QFont::StyleItalic:
            return FontStyle::italic;
        case QFont::StyleOblique:
            return FontStyle::oblique;
        default:
            return FontStyle::normal;
    }
}

}  // namespace

struct TextSystem::Impl {
    std::vector<std::unique_ptr<Face>> faces;
    std::map<std::string, FontId> by_request;  // "family|weight|style" -> face
    // (primary face, character) -> the face that draws it; none when no font has it.
    std::unordered_map<std::uint64_t, std::optional<FontId>> system_fallback;
    // "family|weight|style" asked of the system -> the face it gave (none when it gave no usable one). Asked once:
    // the face Qt picks can differ in weight from the one asked for (a family with no bold), so matching the loaded
    // faces by the weight asked would load the same font again for every new character, tables and all.
    std::unordered_map<std::string, std::optional<FontId>> installed_by_request;
    struct FontSetDeleter {
        void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
    };
    std::optional<std::unique_ptr<FcFontSet, FontSetDeleter>> installed_sorted;  // empty until first asked
    std::unordered_set<char32_t> missing_reported;
    std::vector<std::string> registered_families;          // lower-case
    std::unordered_map<std::string, std::string> aliases;  // lower-case alias -> lower-case family
    hb_buffer_t* buffer = hb_buffer_create();
    std::unique_ptr<icu::BreakIterator> line_breaks;
    // Recently shaped lines, least recently used last: frames re-shape the same texts over and over.
    static constexpr std::size_t kLineCacheCapacity = 8192;
    std::list<std::string> line_order;
    std::unordered_map<std::string, std::pair<std::shared_ptr<const ShapedLine>, std::list<std::string>::iterator>>
        lines;
    // Laid-out texts in two generations: those asked for since the newer one started, and the generation before. A
    // text found in the older one moves to the newer; when the newer is full it becomes the older, and what was
    // asked for in neither is dropped. The texts of the last frames stay without an order kept on every look-up.
    static constexpr std::size_t kLaidTextGeneration = 4096;
    std::unordered_map<std::string, std::shared_ptr<LaidText>> laid_newer;
    std::unordered_map<std::string, std::shared_ptr<LaidText>> laid_older;
    // The face chains of the last few fonts asked for: the runs of one text mostly share a font, and a terminal
    // alternates its regular and bold faces run by run.
    struct ChainEntry {
        Font font;
        std::vector<FontId> ids;
    };
    static constexpr std::size_t kChainCacheCapacity = 8;
    std::vector<ChainEntry> chains;
    std::size_t next_chain_slot = 0;
    // Whether the system knows a family: asked once per name, since every chain of a font with a long fallback
    // list asks about each of them again (a terminal alternates its regular and bold faces run by run).
    std::unordered_map<std::string, bool> system_families;

    ~Impl() { hb_buffer_destroy(buffer); }

    // `file`, when given, is the font file `raw` was opened from: HarfBuzz then reads its tables in place, where a
    // face Qt opened from the system's fonts hands each table over as a copy (the shaping tables of a text face run
    // to hundreds of kilobytes, copied before its first line is drawn).
    FontId add_face(QRawFont raw, const QByteArray* file = nullptr) {
        auto face = std::make_unique<Face>();
        face->raw = std::move(raw);
        if (has_font_tables(face->raw)) {
            face->family = face->raw.familyName().toStdString();
        }
        face->weight = weight_of(face->raw);
        face->style = style_of(face->raw);
        if (file) {
            // The blob keeps its own reference to the bytes: they live as long as HarfBuzz's face does.
            auto* holder = new QByteArray(*file);
            hb_blob_t* blob =
                hb_blob_create(holder->constData(), static_cast<unsigned>(holder->size()), HB_MEMORY_MODE_READONLY,
                               holder, [](void* p) { delete static_cast<QByteArray*>(p); });
            face->hb_face = hb_face_create(blob, 0);  // Qt opens a collection's first face too
            hb_blob_destroy(blob);
        } else {
            face->hb_face = hb_face_create_for_tables(reference_table, face.get(), nullptr);
        }
        // HarfBuzz gives advances in the units of the font's own em (its head table). Qt's em differs for a bitmap
        // colour font (the pixel size of its strike), which would scale an emoji's advance by that ratio.
        const unsigned hb_upem = hb_face_get_upem(face->hb_face);
        face->units_per_em = static_cast<float>(hb_upem > 0 ? hb_upem : static_cast<unsigned>(face->raw.unitsPerEm()));
        face->hb_font = hb_font_create(face->hb_face);
        auto upem = static_cast<int>(face->units_per_em);
        hb_font_set_scale(face->hb_font, upem, upem);
        faces.push_back(std::move(face));
        return {static_cast<std::uint32_t>(faces.size() - 1)};
    }

    // The lower-case family a name stands for: the aliased family, else the name itself.
    std::string canonical(std::string_view family) const {
        std::string l = lower(family);
        if (auto it = aliases.find(l); it != aliases.end()) {
            return it->second;
        }
        return l;
    }

    bool is_registered(std::string_view family) const {
        std::string l = canonical(family);
        return std::find(registered_families.begin(), registered_families.end(), l) != registered_families.end();
    }

    // After a change of the registered faces or names: earlier resolutions and shaped lines may be stale.
    void forget_resolutions() {
        by_request.clear();
        system_families.clear();
        chains.clear();
        next_chain_slot = 0;
        lines.clear();
        line_order.clear();
        laid_newer.clear();
        laid_older.clear();
    }

    FontId resolve(const std::string& family, FontWeight weight, FontStyle style) {
        std::string key =
            lower(family) + "|" + std::to_string(weight.value) + "|" + std::to_string(static_cast<int>(style));
        if (auto it = by_request.find(key); it != by_request.end()) {
            return it->second;
        }
        // Registered faces first: the closest weight, a matching style preferred.
        std::optional<FontId> best;
        int best_score = 0;
        std::string wanted = canonical(family);
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const Face& f = *faces[i];
            if (lower(f.family) != wanted || !is_registered(f.family)) {
                continue;
            }
            int score = std::abs(f.weight - weight.value) + (f.style == style ? 0 : 10000);
            if (!best || score < best_score) {
                best = FontId{static_cast<std::uint32_t>(i)};
                best_score = score;
            }
        }
        if (!best) {
            teach_qt_registered_fonts();
            QFont qfont(QString::fromStdString(family));
            qfont.setPixelSize(static_cast<int>(kReferenceSize));
            qfont.setWeight(static_cast<QFont::Weight>(weight.value));
            qfont.setStyle(style == FontStyle::italic    ? QFont::StyleItalic
                           : style == FontStyle::oblique ? QFont::StyleOblique
                                                         : QFont::StyleNormal);
            best = add_face(QRawFont::fromFont(qfont));
        }
        by_request.emplace(key, *best);
        return *best;
    }

    // Faces to try for a font, in order: the family, then its fallbacks that exist.
    // Valid until the next call.
    const std::vector<FontId>& chain(const Font& font) {
        for (const ChainEntry& entry : chains) {
            if (entry.font == font) {
                return entry.ids;
            }
        }
        ChainEntry entry{font, build_chain(font)};
        if (chains.size() < kChainCacheCapacity) {
            chains.push_back(std::move(entry));
            return chains.back().ids;
        }
        ChainEntry& slot = chains[next_chain_slot];
        next_chain_slot = (next_chain_slot + 1) % kChainCacheCapacity;
        slot = std::move(entry);
        return slot.ids;
    }
    std::vector<FontId> build_chain(const Font& font) {
        std::vector<FontId> ids{resolve(font.family, font.weight, font.style)};
        if (font.fallbacks) {
            for (const std::string& family : *font.fallbacks) {
                if (is_registered(family)) {
                    ids.push_back(resolve(family, font.weight, font.style));
                } else if (system_has_family(family)) {
                    // Only the family itself: fontconfig answers for names it merely substitutes ("Menlo" is the
                    // default sans face here), and such a stand-in would shadow the families listed after it.
                    const FontId id = resolve(family, font.weight, font.style);
                    if (lower(faces[id.value]->family) == lower(family)) {
                        ids.push_back(id);
                    }
                }
            }
        }
        return ids;
    }

    bool system_has_family(const std::string& family) {
        auto [it, inserted] = system_families.try_emplace(family, false);
        if (inserted) {
            teach_qt_registered_fonts();
            it->second = QFontDatabase::hasFamily(QString::fromStdString(family));
        }
        return it->second;
    }

    // A face for a character none of the chain has: a registered face first (closest in weight and style to the
    // primary), else an installed font fontconfig says covers it. None when no font has the character: it is then
    // drawn as the primary face's missing-glyph box, and logged the first time.
    std::optional<FontId> fallback_for(FontId primary, char32_t c) {
        const std::uint64_t key = (static_cast<std::uint64_t>(primary.value) << 32) | c;
        if (auto it = system_fallback.find(key); it != system_fallback.end()) {
            return it->second;
        }
        const int weight = faces[primary.value]->weight;
        const FontStyle style = faces[primary.value]->style;
        std::optional<FontId> found = registered_face_with(c, weight, style);
        if (!found) {
            found = installed_face_with(c, weight, style);
        }
        if (!found) {
            report_missing(c);
        }
        // Random output (binary data on a terminal) can name any of a million characters: start over rather than
        // grow with each, since an answer takes microseconds to find again.
        constexpr std::size_t kFallbackMemory = 16384;
        if (system_fallback.size() >= kFallbackMemory) {
            system_fallback.clear();
        }
        system_fallback.emplace(key, found);
        return found;
    }

    std::optional<FontId> registered_face_with(char32_t c, int weight, FontStyle style) {
        std::optional<FontId> best;
        int best_score = 0;
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const Face& f = *faces[i];
            if (!is_registered(f.family) || !f.has_glyph(c)) {
                continue;
            }
            const int score = std::abs(f.weight - weight) + (f.style == style ? 0 : 10000);
            if (!best || score < best_score) {
                best = FontId{static_cast<std::uint32_t>(i)};
                best_score = score;
            }
        }
        return best;
    }

    // Installed families that cover `c`, in fontconfig's order of preference; colour fonts first for characters
    // shown as emoji by default.
    std::vector<std::string> installed_families_with(char32_t c) {
        std::vector<std::string> families;
        FcFontSet* set = installed_fonts();
        if (!set) {
            return families;
        }
        const bool emoji = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION) != 0;
        for (int pass = emoji ? 0 : 1; pass < 2; ++pass) {
            for (int i = 0; i < set->nfont; ++i) {
                FcPattern* font = set->fonts[i];
                FcCharSet* characters = nullptr;
                if (FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) != FcResultMatch ||
                    !FcCharSetHasChar(characters, static_cast<FcChar32>(c))) {
                    continue;
                }
                FcBool colour = FcFalse;
                if (pass == 0 && (FcPatternGetBool(font, FC_COLOR, 0, &colour) != FcResultMatch || !colour)) {
                    continue;
                }
                FcChar8* name = nullptr;
                if (FcPatternGetString(font, FC_FAMILY, 0, &name) != FcResultMatch || !name) {
                    continue;
                }
                std::string family(reinterpret_cast<const char*>(name));
                if (std::find(families.begin(), families.end(), family) == families.end()) {
                    families.push_back(std::move(family));
                }
            }
        }
        return families;
    }

    std::optional<FontId> installed_face_with(char32_t c, int weight, FontStyle style) {
        // A family fontconfig lists may still fail to load or lack the glyph in the face Qt picks: try a few.
        constexpr std::size_t kAttempts = 4;
        std::size_t attempts = 0;
        for (const std::string& family : installed_families_with(c)) {
            const std::string key =
                family + "|" + std::to_string(weight) + "|" + std::to_string(static_cast<int>(style));
            auto it = installed_by_request.find(key);
            if (it == installed_by_request.end()) {
                if (attempts++ == kAttempts) {
                    break;
                }
                it = installed_by_request.emplace(key, load_installed(family, weight, style)).first;
            }
            if (it->second && faces[it->second->value]->has_glyph(c)) {
                return it->second;
            }
        }
        return std::nullopt;
    }

    // The face Qt gives for an installed family at a weight and style; a face already loaded when it is the same
    // one (another weight asked of a family with a single face).
    std::optional<FontId> load_installed(const std::string& family, int weight, FontStyle style) {
        teach_qt_registered_fonts();
        QFont qfont(QString::fromStdString(family));
        qfont.setPixelSize(static_cast<int>(kReferenceSize));
        qfont.setWeight(static_cast<QFont::Weight>(weight));
        qfont.setStyle(style == FontStyle::italic    ? QFont::StyleItalic
                       : style == FontStyle::oblique ? QFont::StyleOblique
                                                     : QFont::StyleNormal);
        qfont.setStyleStrategy(QFont::NoFontMerging);
        QRawFont raw = QRawFont::fromFont(qfont);
        if (!has_font_tables(raw)) {
            return std::nullopt;
        }
        const std::string loaded_family = raw.familyName().toStdString();
        const int loaded_weight = weight_of(raw);
        const FontStyle loaded_style = style_of(raw);
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const Face& f = *faces[i];
            if (f.family == loaded_family && f.weight == loaded_weight && f.style == loaded_style) {
                return FontId{static_cast<std::uint32_t>(i)};
            }
        }
        return add_face(std::move(raw));
    }

    // Every installed font, sorted once as fontconfig prefers them for sans-serif text.
    FcFontSet* installed_fonts() {
        if (!installed_sorted) {
            teach_qt_registered_fonts();
            installed_sorted.emplace(nullptr);
            FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
            if (pattern) {
                FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
                FcDefaultSubstitute(pattern);
                FcResult result = FcResultNoMatch;
                installed_sorted->reset(FcFontSort(nullptr, pattern, FcFalse, nullptr, &result));
                FcPatternDestroy(pattern);
            }
        }
        return installed_sorted->get();
    }

    // Registers the font files of one family: every file or none (see TextSystem::add_fonts).
    quorvane_core::Result<std::string> add_files(std::span<const QByteArray> files) {
        if (files.empty()) {
            return quorvane_core::fail("could not load fonts: no font files given");
        }
        // Opening a face reads fontconfig's settings for it: a load started ahead is waited for, not repeated.
        await_font_configuration();
        std::vector<std::pair<QByteArray, QRawFont>> fonts;
        fonts.reserve(files.size());
        for (const QByteArray& data : files) {
            QRawFont raw(data, kReferenceSize);
            if (!raw.isValid()) {
                return quorvane_core::fail("could not load font: the data is not a font file");
            }
            fonts.emplace_back(data, std::move(raw));
        }
        std::string first_family = fonts.front().second.familyName().toStdString();
        for (auto& [data, raw] : fonts) {
            // Qt learns the font too, so that its font matching finds it, when it is first asked.
            unknown_to_qt().push_back(data);
            std::string family = lower(raw.familyName().toStdString());
            if (std::find(registered_families.begin(), registered_families.end(), family) ==
                registered_families.end()) {
                registered_families.push_back(std::move(family));
            }
            add_face(std::move(raw), &data);
        }
        forget_resolutions();  // a new face may now be the better match
        return first_family;
    }

    void report_missing(char32_t c) {
        constexpr std::size_t kReported = 32;  // random bytes on a terminal would otherwise fill the log
        if (missing_reported.size() > kReported || !missing_reported.insert(c).second) {
            return;
        }
        if (missing_reported.size() > kReported) {
            QLOG_WARN("ui::text", "further characters that no installed font has are not reported");
            return;
        }
        QLOG_WARN("ui::text", "no installed font has U+{:04X}; it is drawn as a missing-glyph box",
                  static_cast<std::uint32_t>(c));
    }
};

void preload_font_configuration() {
    ConfigurationLoad& load = configuration_load();
    {
        std::lock_guard guard(load.lock);
        if (load.running) {
            return;
        }
        load.running = true;
    }
    // Not joined: a program that ends at once (a usage error) does not wait for it.
    std::thread([&load] {
        FcInit();
        {
            std::lock_guard guard(load.lock);
            load.running = false;
        }
        load.done.notify_all();
    }).detach();
}

TextSystem::TextSystem() : impl_(std::make_unique<Impl>()) {}
TextSystem::~TextSystem() = default;

quorvane_core::Result<std::string> TextSystem::add_font(std::string bytes) {
    const std::string_view file = bytes;
    return add_fonts(std::span<const std::string_view>(&file, 1));
}

quorvane_core::Result<std::string> TextSystem::add_font_file(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return quorvane_core::failf("font file {} cannot be read", path);
    const QByteArray bytes = file.readAll();
    // The bytes read are registered as they are: add_fonts would copy them once more.
    auto family = impl_->add_files({&bytes, 1});
    if (!family) return quorvane_core::failf("{}: {}", path, family.error().message());
    return family;
}

quorvane_core::Result<std::string> TextSystem::add_fonts(std::span<const std::string_view> files) {
    std::vector<QByteArray> copies;
    copies.reserve(files.size());
    for (std::string_view file : files) {
        copies.emplace_back(file.data(), static_cast<qsizetype>(file.size()));
    }
    return impl_->add_files(copies);
}

quorvane_core::Result<std::string> TextSystem::add_lasting_fonts(std::span<const std::string_view> files) {
    std::vector<QByteArray> views;
    views.reserve(files.size());
    for (std::string_view file : files) {
        views.push_back(QByteArray::fromRawData(file.data(), static_cast<qsizetype>(file.size())));
    }
    return impl_->add_files(views);
}

void TextSystem::add_family_alias(std::string_view alias, std::string_view family) {
    std::string target = impl_->canonical(family);
    std::string name = lower(alias);
    if (name == target) {
        return;
    }
    impl_->aliases[std::move(name)] = std::move(target);
    impl_->forget_resolutions();
}

bool TextSystem::has_family(std::string_view family) const {
    if (impl_->is_registered(family)) {
        return true;
    }
    teach_qt_registered_fonts();
    return QFontDatabase::hasFamily(QString::fromUtf8(family.data(), family.size()));
}

FontId TextSystem::font_id(const Font& font) { return impl_->resolve(font.family, font.weight, font.style); }

std::size_t TextSystem::face_count() const { return impl_->faces.size(); }

std::string TextSystem::family_of(FontId id) const { return impl_->faces.at(id.value)->family; }

float TextSystem::advance(FontId id, float font_size, char32_t character) {
    Face& face = *impl_->faces.at(id.value);
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(face.hb_font, character, &glyph)) {
        return 0;
    }
    return static_cast<float>(hb_font_get_glyph_h_advance(face.hb_font, glyph)) * font_size / face.units_per_em;
}

namespace {

void append_bits(std::string& key, float v) {
    char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    key.append(bytes, sizeof v);
}

void append_color(std::string& key, const Hsla& c) {
    append_bits(key, c.h);
    append_bits(key, c.s);
    append_bits(key, c.l);
    append_bits(key, c.a);
}

// Everything that decides a shaped line: text, size, forced width and each run's font and decorations.
bool is_printable_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

std::string line_key(std::string_view text, float font_size, std::span<const TextRun> runs,
                     std::optional<float> force_width) {
    std::string key;
    key.reserve(text.size() + 64 * runs.size() + 16);
    key.append(text);
    key.push_back('\0');
    append_bits(key, font_size);
    append_bits(key, force_width.value_or(-1.0f));
    for (const TextRun& r : runs) {
        key.append(std::to_string(r.len)).push_back('|');
        key.append(r.font.family).push_back('|');
        if (r.font.fallbacks) {
            for (const std::string& f : *r.font.fallbacks) {
                key.append(f).push_back(',');
            }
        }
        key.push_back('|');
        for (const FontFeature& f : r.font.features) {
            key.append(f.tag).append(std::to_string(f.value)).push_back(',');
        }
        key.append(std::to_string(r.font.weight.value))
            .push_back(static_cast<char>('0' + static_cast<int>(r.font.style)));
        append_color(key, r.color);
        key.push_back(r.background ? 'b' : '-');
        if (r.background) {
            append_color(key, *r.background);
        }
        key.push_back(r.underline ? (r.underline->wavy ? 'w' : 'u') : '-');
        if (r.underline) {
            append_color(key, r.underline->color);
            append_bits(key, r.underline->thickness);
        }
        key.push_back(r.strikethrough ? 's' : '-');
        if (r.strikethrough) {
            append_color(key, r.strikethrough->color);
            append_bits(key, r.strikethrough->thickness);
        }
    }
    return key;
}

}  // namespace

std::shared_ptr<LaidText> TextSystem::laid_text(std::string_view text, float font_size, std::span<const TextRun> runs,
                                                TextWrap wrap, std::optional<std::string_view> ellipsis) {
    std::string key = line_key(text, font_size, runs, std::nullopt);
    key.push_back(static_cast<char>('0' + static_cast<int>(wrap)));
    if (ellipsis) {
        key.push_back('e');
        key.append(*ellipsis);
    }
    Impl& impl = *impl_;
    if (auto it = impl.laid_newer.find(key); it != impl.laid_newer.end()) {
        return it->second;
    }
    std::shared_ptr<LaidText> laid;
    if (auto it = impl.laid_older.find(key); it != impl.laid_older.end()) {
        laid = std::move(it->second);
        impl.laid_older.erase(it);
    } else {
        laid = std::make_shared<LaidText>(*this, text, font_size, runs, wrap, ellipsis);
    }
    if (impl.laid_newer.size() >= Impl::kLaidTextGeneration) {
        impl.laid_older = std::move(impl.laid_newer);
        impl.laid_newer.clear();
    }
    impl.laid_newer.emplace(std::move(key), laid);
    return laid;
}

ShapedLine TextSystem::shape_line(std::string_view text, float font_size, std::span<const TextRun> runs,
                                  std::optional<float> force_width) {
    return *shape_line_shared(text, font_size, runs, force_width);
}

std::shared_ptr<const ShapedLine> TextSystem::shape_line_shared(std::string_view text, float font_size,
                                                                std::span<const TextRun> runs,
                                                                std::optional<float> force_width) {
    std::string key = line_key(text, font_size, runs, force_width);
    auto& cache = impl_->lines;
    if (auto it = cache.find(key); it != cache.end()) {
        impl_->line_order.splice(impl_->line_order.begin(), impl_->line_order, it->second.second);
        return it->second.first;
    }
    auto line = std::make_shared<const ShapedLine>(shape_line_uncached(text, font_size, runs, force_width));
    if (cache.size() >= Impl::kLineCacheCapacity) {
        cache.erase(impl_->line_order.back());
        impl_->line_order.pop_back();
    }
    impl_->line_order.push_front(key);
    cache.emplace(std::move(key), std::pair{line, impl_->line_order.begin()});
    return line;
}

std::shared_ptr<const ShapedLine> TextSystem::shape_line_without_cache(std::string_view text, float font_size,
                                                                       std::span<const TextRun> runs,
                                                                       std::optional<float> force_width) {
    return std::make_shared<const ShapedLine>(shape_line_uncached(text, font_size, runs, force_width));
}

ShapedLine TextSystem::shape_line_uncached(std::string_view text, float font_size, std::span<const TextRun> runs,
                                           std::optional<float> force_width) {
    ShapedLine line;
    line.text = std::string(text);
    line.font_size = font_size;
    line.boundaries.reserve(text.size());

    // Decorations follow the runs; a shortfall takes the last run's style, runs past the end are cut. The runs are
    // read in place (copying them would copy their fonts).
    static const TextRun kDefaultRun{0, Font{}, black(), {}, {}, {}};
    const std::span<const TextRun> styled = runs.empty() ? std::span<const TextRun>(&kDefaultRun, 1) : runs;
    auto clipped_length = [&](std::size_t i, std::size_t covered) {
        return i + 1 == styled.size() ? text.size() - covered : std::min(styled[i].len, text.size() - covered);
    };
    for (std::size_t i = 0, covered = 0; i < styled.size(); ++i) {
        const TextRun& r = styled[i];
        const std::size_t len = clipped_length(i, covered);
        covered += len;
        if (len > 0) {
            line.decorations.push_back({len, r.color, r.background, r.underline, r.strikethrough});
        }
    }

    std::vector<FontId> used;
    float pen = 0;
    std::size_t clusters = 0;
    std::size_t run_start = 0;
    for (std::size_t run_index = 0; run_index < styled.size(); ++run_index) {
        const TextRun& run = styled[run_index];
        const std::size_t run_length = clipped_length(run_index, run_start);
        const std::size_t run_end = run_start + run_length;
        if (run_length == 0) {
            continue;
        }
        const std::vector<FontId>& chain = impl_->chain(run.font);
        std::vector<hb_feature_t> features;
        for (const FontFeature& f : run.font.features) {
            features.push_back({feature_tag(f.tag), f.value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
        }

        // Split the run into segments of one face each.
        std::size_t i = run_start;
        std::optional<FontId> current;
        char32_t previous = 0;
        std::size_t segment_start = run_start;
        auto flush = [&](std::size_t segment_end) {
            if (!current || segment_end <= segment_start) {
                return;
            }
            Face& face = *impl_->faces[current->value];
            if (force_width && is_printable_ascii(text.substr(segment_start, segment_end - segment_start))) {
                // Cells of forced width: printable ASCII takes its glyphs straight from the character map. Shaping
                // could only substitute ligatures here, which would pull later characters out of their cells.
                ShapedRun shaped;
                shaped.font = face.at_size(font_size);
                shaped.glyphs.reserve(segment_end - segment_start);
                for (std::size_t b = segment_start; b < segment_end; ++b) {
                    hb_codepoint_t glyph = 0;
                    hb_font_get_nominal_glyph(face.hb_font, static_cast<unsigned char>(text[b]), &glyph);
                    pen = static_cast<float>(clusters) * *force_width;
                    ++clusters;
                    line.boundaries.push_back({b, pen});
                    shaped.glyphs.push_back({glyph, {pen, 0}, b, false});
                }
                pen = static_cast<float>(clusters) * *force_width;
                if (std::find(used.begin(), used.end(), *current) == used.end()) {
                    used.push_back(*current);
                }
                line.runs.push_back(std::move(shaped));
                return;
            }
            hb_buffer_t* buffer = impl_->buffer;
            hb_buffer_clear_contents(buffer);
            hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(segment_start),
                               static_cast<int>(segment_end - segment_start));
            hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(face.hb_font, buffer, features.data(), static_cast<unsigned>(features.size()));
            unsigned count = 0;
            hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
            hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
            const float scale = font_size / face.units_per_em;
            ShapedRun shaped;
            shaped.font = face.at_size(font_size);
            shaped.glyphs.reserve(count);
            std::optional<std::uint32_t> last_cluster;
            for (unsigned g = 0; g < count; ++g) {
                std::uint32_t cluster = infos[g].cluster;
                if (cluster != last_cluster) {
                    if (force_width) {
                        pen = static_cast<float>(clusters) * *force_width;
                    }
                    ++clusters;
                    line.boundaries.push_back({cluster, pen});
                    last_cluster = cluster;
                }
                std::size_t length = 0;
                char32_t c = decode(text, cluster, length);
                shaped.glyphs.push_back({infos[g].codepoint,
                                         {pen + static_cast<float>(positions[g].x_offset) * scale,
                                          -static_cast<float>(positions[g].y_offset) * scale},
                                         cluster,
                                         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION) != 0});
                if (!force_width) {
                    pen += static_cast<float>(positions[g].x_advance) * scale;
                }
            }
            if (force_width) {
                pen = static_cast<float>(clusters) * *force_width;
            }
            if (std::find(used.begin(), used.end(), *current) == used.end()) {
                used.push_back(*current);
            }
            line.runs.push_back(std::move(shaped));
        };
        while (i < run_end) {
            std::size_t length = 0;
            char32_t c = decode(text, i, length);
            length = std::min(length, run_end - i);
            std::optional<FontId> face;
            if (current && joins_previous(c, previous)) {
                face = current;
            } else {
                for (FontId id : chain) {
                    if (impl_->faces[id.value]->has_glyph(c)) {
                        face = id;
                        break;
                    }
                }
                if (!face && c > 0x20) {
                    face = impl_->fallback_for(chain.front(), c);
                }
                if (!face) {
                    face = current ? current : chain.front();
                }
            }
            if (current && *face != *current) {
                flush(i);
                segment_start = i;
            }
            current = face;
            previous = c;
            i += length;
        }
        flush(run_end);
        run_start = run_end;
    }
    line.width = pen;
    if (used.empty()) {
        used.push_back(impl_->chain(styled.front().font).front());
    }
    for (FontId id : used) {
        const QRawFont& raw = impl_->faces[id.value]->at_size(font_size);
        line.ascent = std::max(line.ascent, static_cast<float>(raw.ascent()));
        line.descent = std::max(line.descent, static_cast<float>(raw.descent()));
    }
    return line;
}

std::vector<std::size_t> TextSystem::wrap_line(const ShapedLine& line, float width, bool anywhere) {
    std::vector<std::size_t> starts;
    if (line.width <= width || line.boundaries.empty()) {
        return starts;
    }
    UErrorCode status = U_ZERO_ERROR;
    if (!impl_->line_breaks) {
        impl_->line_breaks.reset(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    }
    std::vector<std::size_t> opportunities;  // none when breaking anywhere: the cluster breaks below fill each line
    if (!anywhere && impl_->line_breaks && U_SUCCESS(status)) {
        UText* text = utext_openUTF8(nullptr, line.text.data(), static_cast<int64_t>(line.text.size()), &status);
        if (U_SUCCESS(status)) {
            impl_->line_breaks->setText(text, status);
            for (int32_t b = impl_->line_breaks->next(); b != icu::BreakIterator::DONE;
                 b = impl_->line_breaks->next()) {
                opportunities.push_back(static_cast<std::size_t>(b));
            }
            // The iterator keeps a pointer to the UText: point it at an empty text before closing ours.
            impl_->line_breaks->setText(icu::UnicodeString());
        }
        utext_close(text);
    }
    auto is_space = [&](std::size_t i) { return line.text[i] == ' ' || line.text[i] == '\t'; };
    std::size_t start = 0;
    while (true) {
        const float x0 = line.x_for_index(start);
        if (line.width - x0 <= width) {
            break;
        }
        std::optional<std::size_t> best;
        for (std::size_t opportunity : opportunities) {
            if (opportunity <= start) {
                continue;
            }
            std::size_t trimmed = opportunity;
            while (trimmed > start && is_space(trimmed - 1)) {
                --trimmed;
            }
            if (line.x_for_index(trimmed) - x0 <= width) {
                best = opportunity;
            } else {
                break;
            }
        }
        if (!best || *best >= line.len()) {
            if (best && *best >= line.len()) {
                break;
            }
            // No opportunity fits: break the word between clusters, keeping at least one cluster.
            for (const ShapedLine::Boundary& b : line.boundaries) {
                if (b.index <= start) {
                    continue;
                }
                if (!best || b.x - x0 <= width) {
                    best = b.index;
                }
                if (b.x - x0 > width) {
                    break;
                }
            }
            if (!best) {
                break;
            }
        }
        starts.push_back(*best);
        start = *best;
    }
    return starts;
}

std::vector<TextRun> TextSystem::slice_runs(std::span<const TextRun> runs, std::size_t start, std::size_t end) {
    std::vector<TextRun> out;
    std::size_t offset = 0;
    for (const TextRun& r : runs) {
        std::size_t a = std::max(offset, start);
        std::size_t b = std::min(offset + r.len, end);
        if (b > a) {
            TextRun piece = r;
            piece.len = b - a;
            out.push_back(std::move(piece));
        }
        offset += r.len;
    }
    if (out.empty() && !runs.empty()) {
        TextRun piece = runs.back();
        piece.len = end > start ? end - start : 0;
        out.push_back(std::move(piece));
    }
    return out;
}

WrappedText TextSystem::shape_wrapped(std::string_view text, float font_size, std::span<const TextRun> runs,
                                      std::optional<float> wrap_width, bool anywhere) {
    WrappedText wrapped;
    std::shared_ptr<const ShapedLine> whole = shape_line_shared(text, font_size, runs);
    std::vector<std::size_t> breaks;
    if (wrap_width) {
        breaks = wrap_line(*whole, *wrap_width, anywhere);
    }
    if (breaks.empty()) {
        wrapped.lines.push_back(std::move(whole));
        wrapped.starts.push_back(0);
        return wrapped;
    }
    breaks.push_back(text.size());
    std::size_t start = 0;
    for (std::size_t end : breaks) {
        std::vector<TextRun> piece = slice_runs(runs, start, end);
        wrapped.lines.push_back(shape_line_shared(text.substr(start, end - start), font_size, piece));
        wrapped.starts.push_back(start);
        start = end;
    }
    return wrapped;
}

TruncatedText TextSystem::truncate_line(std::string_view text, float font_size, std::span<const TextRun> runs,
                                        float width, std::string_view ellipsis) {
    // A box sized to its measured text can come back from layout a rounding error narrower than that text (its
    // size is summed with padding and gaps and taken apart again): within this the text fits, as it does to the
    // eye, and is not cut to an ellipsis.
    constexpr float kFitTolerance = 0.01f;
    TruncatedText out;
    std::shared_ptr<const ShapedLine> shaped = shape_line_shared(text, font_size, runs);
    const ShapedLine& line = *shaped;
    if (line.width <= width + kFitTolerance) {
        out.text = std::string(text);
        out.runs.assign(runs.begin(), runs.end());
        out.line = std::move(shaped);
        return out;
    }
    out.truncated = true;
    // Find the cut: the last cluster start at which the ellipsis (in that position's style) still fits.
    std::size_t cut = 0;
    std::map<std::size_t, float> ellipsis_widths;  // by the index of the run the ellipsis would follow
    auto ellipsis_width_after = [&](std::size_t index) {
        std::size_t run_index = 0;
        for (std::size_t offset = 0; run_index + 1 < runs.size() && offset + runs[run_index].len < index;
             offset += runs[run_index].len) {
            ++run_index;
        }
        auto [it, inserted] = ellipsis_widths.try_emplace(run_index, 0.0f);
        if (inserted) {
            std::vector<TextRun> style;
            if (!runs.empty()) {
                style.push_back(runs[run_index]);
                style.front().len = ellipsis.size();
            }
            it->second = shape_line_shared(ellipsis, font_size, style)->width;
        }
        return it->second;
    };
    for (const ShapedLine::Boundary& b : line.boundaries) {
        if (b.x + ellipsis_width_after(b.index) <= width) {
            cut = b.index;
        } else {
            break;
        }
    }
    out.text = std::string(text.substr(0, cut)) + std::string(ellipsis);
    out.runs = slice_runs(runs, 0, cut);
    if (cut == 0) {
        out.runs = slice_runs(runs, 0, 1);
        if (!out.runs.empty()) {
            out.runs.front().len = ellipsis.size();
        }
    } else if (!out.runs.empty()) {
        out.runs.back().len += ellipsis.size();
    }
    out.line = shape_line_shared(out.text, font_size, out.runs);
    return out;
}

LaidText::LaidText(TextSystem& text_system, std::string_view text, float font_size, std::span<const TextRun> runs,
                   TextWrap wrap, std::optional<std::string_view> ellipsis)
    : text_system_(text_system), font_size_(font_size), wrap_(wrap) {
    if (ellipsis) {
        ellipsis_.emplace(*ellipsis);
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        if (start == 0 && end == std::string_view::npos) {
            paragraphs_.emplace_back(std::string(text), std::vector<TextRun>(runs.begin(), runs.end()));
            break;
        }
        paragraphs_.emplace_back(std::string(text.substr(start, stop - start)),
                                 TextSystem::slice_runs(runs, start, stop));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
}

const std::vector<std::shared_ptr<const ShapedLine>>& LaidText::lines_at(std::optional<float> width) {
    for (std::size_t i = 0; i < laid_.size(); ++i) {
        if (laid_[i].width == width) {
            current_ = i;
            return laid_[i].lines;
        }
    }
    Laid laid{width, {}, {}};
    for (auto& [paragraph, paragraph_runs] : paragraphs_) {
        if (ellipsis_ && width) {
            laid.lines.push_back(
                text_system_.truncate_line(paragraph, font_size_, paragraph_runs, *width, *ellipsis_).line);
            laid.hanging.push_back(false);
        } else {
            WrappedText wrapped =
                text_system_.shape_wrapped(paragraph, font_size_, paragraph_runs,
                                           wrap_ != TextWrap::none ? width : std::nullopt, wrap_ == TextWrap::anywhere);
            for (std::size_t i = 0; i < wrapped.lines.size(); ++i) {
                laid.lines.push_back(std::move(wrapped.lines[i]));
                laid.hanging.push_back(i + 1 < wrapped.lines.size());
            }
        }
    }
    if (laid_.size() < kWidths) {
        current_ = laid_.size();
        laid_.push_back(std::move(laid));
    } else {
        current_ = next_replaced_;
        next_replaced_ = (next_replaced_ + 1) % kWidths;
        laid_[current_] = std::move(laid);
    }
    return laid_[current_].lines;
}

float LaidText::width_of(std::size_t line) const {
    const Laid& laid = laid_[current_];
    const ShapedLine& shaped = *laid.lines[line];
    return laid.hanging[line] ? shaped.width_without_trailing_spaces() : shaped.width;
}

}  // namespace ui
