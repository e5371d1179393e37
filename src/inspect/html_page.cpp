/*
 * Builds one self-contained HTML page about a bundle: its figures and verdict, then for each clip
 * a player, a drawing of the whole clip and a close-up of each problem that has a sample.
 * html_page writes the frame and calls clip_section for each clip, which decodes the samples once
 * and hands them to the drawing functions. The sound is embedded as base64 behind a WAV header
 * made here, and a source's player holds just the head that the script joins to the clip's bytes.
 * The helpers return strings of finished markup, so text from outside is escaped where it enters,
 * not later.
 */
#include "inspect/html_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "inspect/crc32.h"
#include "inspect/levels.h"
#include "inspect/report.h"
#include "inspect/wav_writer.h"
#include "version.h"

namespace clipbundle::inspect {
namespace {

// Plain enough to read printed or in a phone's width; the players and the
// close-ups' silence fade out on paper, the text keeps every figure.
constexpr char style[] = R"(
body { font: 1rem/1.45 system-ui, sans-serif; margin: 0 auto; padding: 0 1rem 2rem; max-width: 50rem; color: #1b1b1b; background: #fff; }
h1 { font-size: 1.5rem; margin: 1rem 0 .5rem; overflow-wrap: anywhere; }
h2 { font-size: 1.2rem; margin: 0 0 .5rem; }
dl { display: grid; grid-template-columns: max-content 1fr; gap: .1rem 1rem; margin: 0 0 .75rem; }
dt { font-weight: 600; }
dd { margin: 0; overflow-wrap: anywhere; }
code { font: .95em ui-monospace, monospace; }
code.levels { line-height: 1; }
.verdict.sound { color: #1d6b2f; }
.verdict.problems { color: #a4231a; }
section.clip { border-top: 1px solid #999; padding: 1rem 0; break-inside: avoid-page; }
ul.problems { padding-left: 1.25rem; }
li.problem { color: #a4231a; margin: .25rem 0; overflow-wrap: anywhere; }
.player { display: flex; flex-wrap: wrap; align-items: center; gap: .25rem 1rem; margin: .5rem 0; }
.player span { min-width: 10rem; }
audio { width: 100%; max-width: 24rem; }
figure { margin: .75rem 0; }
figcaption { font-size: .9rem; color: #444; }
svg { display: block; width: 100%; background: #f6f6f6; }
svg.waveform { overflow: visible; }
svg .grid { stroke: #bbb; stroke-width: 1; fill: none; }
svg .channel { stroke: #1f4e8c; stroke-width: 1; fill: none; }
svg g.problem line { stroke: #c8281c; stroke-width: 2; }
svg .stems { stroke: #1f4e8c; stroke-width: 1.5; fill: none; }
svg .dots { stroke: #1f4e8c; stroke-width: 5; stroke-linecap: round; }
svg .silence { stroke: #888; stroke-width: 5; stroke-linecap: round; }
svg .silence-inside { stroke: #f6f6f6; stroke-width: 3; stroke-linecap: round; }
svg .at { fill: none; stroke: #c8281c; stroke-width: 2; }
svg.closeup { max-width: 33rem; }
footer { font-size: .85rem; color: #555; border-top: 1px solid #999; padding-top: .5rem; }
@media print {
  body { max-width: none; font-size: 10pt; }
  .player { display: none; }
  svg { background: none; }
  li.problem, .verdict.problems { color: #000; }
}
)";

// Plays a source from the device's copy of its clip: the source is its first
// bytes and then exactly the clip's, so the page holds its samples once.
constexpr char script[] = R"(
for (const source of document.querySelectorAll('audio.source')) {
  const device = source.closest('section').querySelector('audio.device');
  const wav = device.getAttribute('src');
  const clip = atob(wav.slice(wav.indexOf(',') + 1)).slice(Number(device.dataset.headerBytes));
  const head = atob(source.dataset.head);
  const bytes = new Uint8Array(head.length + clip.length);
  for (let i = 0; i < head.length; ++i) bytes[i] = head.charCodeAt(i);
  for (let i = 0; i < clip.length; ++i) bytes[head.length + i] = clip.charCodeAt(i);
  source.src = URL.createObjectURL(new Blob([bytes], {type: 'audio/wav'}));
}
)";

// text for HTML, in an element or an attribute's quotes.
std::string escaped(const std::string& text) {
    // One pass over the characters, so the & of an entity just written is not escaped again: a<b&c
    // becomes a&lt;b&amp;c. Bytes of UTF-8 sequences match no case and pass through unchanged.
    // Text escaped twice would show its entities to the reader.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string number(std::uint64_t value) { return std::to_string(value); }

// Appends each of pieces to out, without the temporaries that + makes: for the
// loops that draw.
template <typename... Pieces>
void append(std::string& out, const Pieces&... pieces) {
    ((out += pieces), ...);
}

// A figure with digits after the point, as printf's %.*f gives it.
std::string fixed(double value, int digits) {
    // snprintf cuts a longer figure to 63 characters and still ends it with a zero, so the return
    // below has a proper string to copy.
    char text[64];
    (void)std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// The clip's samples as the device plays them: every whole frame of its bytes,
// channel by channel in each frame, from -1 to 1.
std::vector<double> device_samples(const PageClip& clip) {
    // The values are interleaved: channel c of frame f is at f * channels + c, which the drawing
    // functions rely on. An unusable format gives an empty vector, and clip_section then counts 0
    // frames and draws nothing.
    std::vector<double> values;
    if (!clip.format.usable()) return values;
    // Dividing before multiplying counts whole frames alone: 1003 bytes of 4-byte stereo frames
    // make 250 frames, so room for 500 values.
    values.reserve(clip.bytes.size() / clip.format.frame_bytes() * clip.format.channels);
    SampleDecoder decoder(clip.format);
    const std::size_t channels = clip.format.channels;
    // The decoder hands over its samples through the callback, which counts in frames; the number
    // of values to copy is therefore frames * channels.
    decoder.feed(reinterpret_cast<const unsigned char*>(clip.bytes.data()), clip.bytes.size(),
                 [&values, channels](const double* taken, std::size_t frames) {
                     values.insert(values.end(), taken, taken + frames * channels);
                 });
    return values;
}

// y of value in the band of channel from top, 100 high: the rails at 2 and 98.
int band_y(double value, std::size_t channel) {
    // SVG's y grows downwards, so the value is subtracted. In channel 0, 1.0 gives 50 - 48 = 2 and
    // -1.0 gives 98; in channel 1, 0.5 gives 100 + 50 - 24 = 126. For values from -1 to 1 the
    // result is at least 2, which lets callers cast it to an unsigned number.
    return static_cast<int>(channel * 100) + 50 - static_cast<int>(std::lround(value * 48.0));
}

// The whole clip: for each channel one path through the lowest and highest
// sample of each column, the rails and the middle, and a marker at each problem
// that has a sample.
std::string waveform(const PageClip& clip, const std::vector<double>& values) {
    // Needs at least one whole frame: with none, the column count would be 0 and frames - 1 would
    // wrap around. clip_section checks this before it calls.
    const std::size_t channels = clip.format.channels;
    const std::size_t frames = values.size() / channels;
    // No more columns than frames, so that each column holds at least one frame. The points are
    // shared out among the channels to bound the size of the drawing, and the 1 keeps a clip with
    // more channels than points from getting no column at all.
    const std::size_t columns =
        std::min({frames, waveform_columns, std::max<std::size_t>(1, waveform_points / channels)});
    const std::string width = number(columns);
    const std::string height = number(channels * 100);
    // The height on the page in em: 8 for one channel, otherwise 5 for each, up to 30. Two
    // channels get 10, and from six on the bands are squeezed into the same 30.
    const std::string em = number(channels == 1 ? 8 : std::min<std::size_t>(channels * 5, 30));
    // Column 0 is drawn at x = 0, so the view starts half a column to its left. The drawing is
    // stretched to the page's width without keeping its proportions, which is why its lines carry
    // non-scaling-stroke: they would otherwise be thickened unevenly.
    std::string svg = "<svg class=\"waveform\" viewBox=\"-0.5 0 " + width + " " + height +
                      "\" preserveAspectRatio=\"none\" style=\"height:" + em +
                      "em\" role=\"img\" aria-label=\"the waveform of clip " + number(clip.number) + "\">";
    svg += "<path class=\"grid\" vector-effect=\"non-scaling-stroke\" d=\"";
    for (std::size_t c = 0; c < channels; ++c)
        for (const double level : {1.0, 0.0, -1.0})
            append(svg, "M-0.5 ", number(static_cast<std::uint64_t>(band_y(level, c))), "H", width);
    svg += "\"/>";
    for (std::size_t c = 0; c < channels; ++c) {
        append(svg, "<path class=\"channel\" data-channel=\"", number(c + 1), "\" vector-effect=\"non-scaling-stroke\" d=\"");
        for (std::size_t column = 0; column < columns; ++column) {
            // Integer bounds that leave no gap and no overlap, since one column's end is the next
            // one's start. 10 frames in 4 columns split into 0-1, 2-4, 5-6 and 7-9.
            const std::size_t from = column * frames / columns;
            const std::size_t to = (column + 1) * frames / columns;
            // Started at the opposite ends of the range, so the column's first sample replaces
            // both or equals them.
            double low = 1.0;
            double high = -1.0;
            for (std::size_t f = from; f < to; ++f) {
                low = std::min(low, values[f * channels + c]);
                high = std::max(high, values[f * channels + c]);
            }
            const int top = band_y(high, c);
            const int bottom = band_y(low, c);
            // The line arrives at the column's highest sample and then drops to its lowest, from
            // where it runs on to the next column. A click of a single sample thus stays visible
            // however many frames share its column. A column whose two ends round to the same y
            // needs no drop.
            append(svg, column == 0 ? "M" : "L", number(column), " ", number(static_cast<std::uint64_t>(top)));
            if (bottom != top) append(svg, "V", number(static_cast<std::uint64_t>(bottom)));
        }
        svg += "\"/>";
    }
    for (const PageProblem& problem : clip.problems) {
        if (!problem.sample) continue;
        // A sample at or past the end is marked at the last frame, while data-sample and the words
        // keep the number as it was found.
        const std::uint64_t at = std::min<std::uint64_t>(*problem.sample, frames - 1);
        const std::string x = number(at * columns / frames);
        append(svg, "<g class=\"problem\" data-code=\"", escaped(problem.code), "\" data-sample=\"",
               number(*problem.sample), "\"><title>", escaped(problem.words), "</title><line x1=\"", x, "\" x2=\"", x,
               "\" y1=\"0\" y2=\"", height, "\" vector-effect=\"non-scaling-stroke\"/></g>");
    }
    return svg + "</svg>";
}

// The frames around sample, each one a stem and a dot, and the device's silence
// beyond the clip's ends as rings: what a click or a clipped run is made of.
// Dots are round ends of paths of no length, which keeps a close-up small; a
// clip of many channels shows its first few.
std::string closeup(const PageClip& clip, const std::vector<double>& values, const PageProblem& problem) {
    // The caller must have checked that the problem has a sample and that the clip has a whole
    // frame: the sample is dereferenced here, and frames - 1 must not be negative.
    const std::size_t channels = clip.format.channels;
    const std::size_t shown = std::min(channels, closeup_channels);
    // Signed, because the window may start before the clip: for sample 0 the first frame shown is
    // -closeup_reach.
    const auto frames = static_cast<std::int64_t>(values.size() / channels);
    const auto at = static_cast<std::int64_t>(std::min<std::uint64_t>(*problem.sample, static_cast<std::uint64_t>(frames - 1)));
    const auto reach = static_cast<std::int64_t>(closeup_reach);
    const std::int64_t first = at - reach;
    // Each frame gets 10 units with its dot in the middle. With a reach of 2 the picture is 50
    // wide, the dots are at 5, 15, 25, 35 and 45, and the problem's sample is at 25, even at a
    // clip's edge.
    const std::string width = number(static_cast<std::uint64_t>(10 * (2 * reach + 1)));
    // Each kind of mark is gathered over all shown channels into a string of its own, so a whole
    // kind becomes one path. The strings also set the painting order below: grid, stems, dots,
    // silence, and the circle on top.
    std::string grid;
    std::string stems;
    std::string dots;
    std::string silence;
    std::string here;
    for (std::size_t c = 0; c < shown; ++c) {
        for (const double level : {1.0, 0.0, -1.0})
            append(grid, "M0 ", number(static_cast<std::uint64_t>(band_y(level, c))), "H", width);
        const std::string middle = number(static_cast<std::uint64_t>(band_y(0.0, c)));
        for (std::int64_t f = first; f <= at + reach; ++f) {
            const std::string x = number(static_cast<std::uint64_t>(10 * (f - first) + 5));
            // Outside the clip there is no value to look up, so the mark goes on the middle line
            // and the frame gets no stem.
            if (f < 0 || f >= frames) {
                append(silence, "M", x, " ", middle, "h0");
                continue;
            }
            const double value = values[static_cast<std::size_t>(f) * channels + c];
            const std::string y = number(static_cast<std::uint64_t>(band_y(value, c)));
            append(stems, "M", x, " ", middle, "V", y);
            append(dots, "M", x, " ", y, "h0");
            if (f == at) append(here, "<circle class=\"at\" cx=\"", x, "\" cy=\"", y, "\" r=\"4\"/>");
        }
    }
    // A little room above and below the rails, for the dots on them.
    std::string svg = "<svg class=\"closeup\" viewBox=\"0 -6 " + width + " " + number(shown * 100 + 12) +
                      "\" role=\"img\" aria-label=\"samples around sample " + number(*problem.sample) + "\">";
    svg += "<path class=\"grid\" d=\"" + grid + "\"/><path class=\"stems\" d=\"" + stems + "\"/><path class=\"dots\" d=\"" +
           dots + "\"/>";
    // The same path twice: a wide grey dot, then a narrower one in the background's colour over
    // it, which leaves a ring. The order matters, as the second would otherwise be hidden.
    if (!silence.empty())
        svg += "<path class=\"silence\" d=\"" + silence + "\"/><path class=\"silence-inside\" d=\"" + silence + "\"/>";
    svg += here + "</svg>";
    // The caption names frames that exist, so the window is cut to the clip: with a reach of 2,
    // sample 0 of 100 gives samples 0 to 2.
    const std::uint64_t from = first < 0 ? 0 : static_cast<std::uint64_t>(first);
    const std::uint64_t to = static_cast<std::uint64_t>(std::min(at + reach, frames - 1));
    return "<figure class=\"closeup\" data-code=\"" + escaped(problem.code) + "\" data-sample=\"" +
           number(*problem.sample) + "\">" + svg + "<figcaption>Around sample " + number(*problem.sample) +
           " (samples " + number(from) + " to " + number(to) + " of " + number(static_cast<std::uint64_t>(frames)) +
           ", counted from 0" + (shown < channels ? "; channels 1 to " + number(shown) + " of " + number(channels) : "") +
           "): " + escaped(problem.words) + "." +
           (silence.empty() ? "" : " Rings: the silence the device plays before and after the clip.") +
           "</figcaption></figure>";
}

// The peak of values, in words.
std::string peak_text(const std::vector<double>& values) {
    double peak = 0;
    for (const double v : values) peak = std::max(peak, std::fabs(v));
    // Leaves before log10 would be given 0, whose result is minus infinity. No values at all end
    // here too. A peak of 0.5 goes on to read 50.0% and -6.0 dBFS.
    if (peak <= 0) return "peak 0% of full scale (silence)";
    return "peak " + fixed(peak * 100.0, 1) + "% of full scale (" + fixed(20.0 * std::log10(peak), 1) + " dBFS)";
}

std::string problem_items(const std::vector<PageProblem>& problems) {
    if (problems.empty()) return "";
    std::string list = "<ul class=\"problems\">";
    for (const PageProblem& problem : problems)
        append(list, "<li class=\"problem\" data-code=\"", escaped(problem.code), "\">", escaped(problem.words), "</li>");
    return list + "</ul>";
}

// Both go in as markup, because some values hold tags of their own; a caller with plain text must
// escape it first.
std::string term(const std::string& name, const std::string& value) { return "<dt>" + name + "</dt><dd>" + value + "</dd>"; }

std::string clip_section(const PageClip& clip) {
    const std::string n = number(clip.number);
    // The header states the length of the clip's bytes as held, so the player gets a WAV file that
    // matches what follows it.
    const std::string header = wav_header_for(clip.format, static_cast<std::uint32_t>(clip.bytes.size()));
    const std::vector<double> values = device_samples(clip);
    // Guards the division by the channel count, which an unusable format need not give. From here
    // on, frames being 0 is what keeps the drawings out.
    const std::size_t frames = clip.format.usable() ? values.size() / clip.format.channels : 0;
    std::string section = "<section class=\"clip\" id=\"clip" + n + "\"><h2>Clip " + n + "</h2><dl>";
    section += term("Offset", number(clip.offset));
    section += term("Length", escaped(bytes(clip.bytes.size())));
    section += term("Format", escaped(clip.format_text));
    section += term("Duration", escaped(duration(clip.bytes.size(), clip.format)) + " (" + number(frames) +
                                    (frames == 1 ? " sample" : " samples") + " as the device plays them)");
    section += term("Level", escaped(peak_text(values)));
    if (!clip.levels.empty()) section += term("Levels", "<code class=\"levels\">|" + escaped(clip.levels) + "|</code>");
    section += term("CRC-32", clip.crc ? "<code>" + crc_text(*clip.crc) + "</code>" : std::string("none: cut short"));
    section += "</dl>";
    // data-header-bytes tells the script how much to strip from the decoded file to get back to
    // the clip's own bytes. It has to be the size of the very header put in front of them below.
    section += "<p class=\"player\"><span>On the device</span><audio class=\"device\" controls preload=\"metadata\" "
               "data-header-bytes=\"" + number(header.size()) + "\" src=\"data:audio/wav;base64,";
    std::string wav = header;
    wav.append(clip.bytes.data(), clip.bytes.size());
    section += base64(wav) + "\"></audio></p>";
    // This player has no src of its own. The script finds the device's player through the
    // enclosing section, so both must stay in the same one, with the classes device and source.
    if (clip.source_name)
        section += "<p class=\"player\"><span>" + escaped(*clip.source_name) +
                   " as it is</span><audio class=\"source\" controls preload=\"metadata\" data-head=\"" +
                   base64(clip.source_head) + "\"></audio></p>";
    if (frames > 0) {
        section += "<figure>" + waveform(clip, values) + "<figcaption>The whole clip as the device plays it: the lowest "
                   "and highest sample of each column, full scale at the grey lines above and below the middle; "
                   "a red line at each problem's sample.</figcaption></figure>";
    } else {
        section += "<p>No whole sample to draw.</p>";
    }
    section += problem_items(clip.problems);
    // Problems without a sample appear in the list alone. Both conditions are what closeup depends
    // on.
    for (const PageProblem& problem : clip.problems)
        if (problem.sample && frames > 0) section += closeup(clip, values, problem);
    return section + "</section>";
}

}  // namespace

// Three bytes become four digits of 6 bits each: Man is 0x4D616E, which splits into 19, 22, 5 and
// 46, so TWFu.
std::string base64(std::string_view bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size, since size - 2 would wrap around for an input shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // By way of unsigned char, because a plain char may be signed and a byte above 0x7F would
        // then spread ones over the higher bits.
        const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) << 16) |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    // One or two bytes are left over; the missing ones count as zero bits and = fills the group up
    // to four. Ma gives TWE= and M gives TQ==.
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) << 16) |
                                (two ? static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1]) << 8) : 0u);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += two ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string html_page(const PageBundle& bundle) {
    const std::string name = escaped(bundle.name);
    // The empty icon keeps browsers from asking for a favicon. The dash in the title is written as
    // its UTF-8 bytes, in line with the charset declared above it.
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<link rel=\"icon\" href=\"data:,\">\n<title>" +
                       name + " \xE2\x80\x94 clipbundle-inspect</title>\n<style>" + style + "</style>\n</head>\n<body>\n";
    page += "<header><h1>" + name + "</h1><dl>";
    page += term("Size", escaped(bundle.size));
    page += term("CRC-32", bundle.crc ? "<code>" + crc_text(*bundle.crc) + "</code>" : std::string("not read to its end"));
    if (!bundle.budget.empty()) page += term("Budget", escaped(bundle.budget));
    // The count comes with the bundle and is not added up from the lists shown on the page, so the
    // verdict is as right as the caller's number.
    const std::size_t count = bundle.problem_count;
    page += term("Verdict", count == 0 ? std::string("<span class=\"verdict sound\">sound: no problem found</span>")
                                       : "<span class=\"verdict problems\">" + number(count) +
                                             (count == 1 ? " problem" : " problems") + "</span>");
    page += "</dl>";
    if (!bundle.plays) page += "<p>The device's reader refuses this bundle: it plays nothing of it.</p>";
    page += problem_items(bundle.problems) + "</header>\n<main>\n";
    for (const PageClip& clip : bundle.clips) page += clip_section(clip) + "\n";
    page += "</main>\n<footer>Made by clipbundle-inspect " CLIPBUNDLE_VERSION
            ". Each clip plays here as its bytes would play on a device, header and pad bytes included.</footer>\n";
    // The script is written once for the page, and only when some clip has a source to play. It
    // looks for the players as soon as the browser reaches it, so it has to come after the
    // sections.
    bool sources = false;
    for (const PageClip& clip : bundle.clips) sources = sources || clip.source_name.has_value();
    if (sources) page += std::string("<script>") + script + "</script>\n";
    return page + "</body>\n</html>\n";
}

}  // namespace clipbundle::inspect
