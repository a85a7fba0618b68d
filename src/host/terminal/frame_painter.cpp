#include "host/terminal/frame_painter.h"

#include <chafa.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "pc/monitor.h"

namespace host::terminal {

namespace {

std::string_view Variable(char** envp, std::string_view name) {
  for (char** entry = envp; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.size() > name.size() && text.substr(0, name.size()) == name &&
        text[name.size()] == '=') {
      return text.substr(name.size() + 1);
    }
  }
  return {};
}

}  // namespace

bool LocaleIsUtf8(char** envp) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    std::string value(Variable(envp, name));
    if (value.empty()) continue;
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return value.find("utf-8") != std::string::npos || value.find("utf8") != std::string::npos;
  }
  return false;
}

namespace {

// `colours` (one PC colour a pixel, `width` x `height`) as a sixel image whose 16 colour
// registers are the 16 PC colours exactly. A sixel is a column of six pixels; each band of six
// rows is painted once for each colour it has, with runs of one sixel repeated.
std::string SixelImage(const std::vector<uint8_t>& colours, int width, int height) {
  std::string out = "\x1bP0;1q\"1;1;";
  out += std::to_string(width);
  out += ';';
  out += std::to_string(height);
  for (int c = 0; c < 16; ++c) {
    out += '#';
    out += std::to_string(c);
    out += ";2";
    for (int shift : {16, 8, 0}) {
      out += ';';
      out += std::to_string((((pc::kPalette[c] >> shift) & 0xff) * 100 + 127) / 255);
    }
  }
  std::vector<uint8_t> sixels(static_cast<size_t>(width));
  for (int band = 0; band < height; band += 6) {
    bool first = true;
    for (int c = 0; c < 16; ++c) {
      bool present = false;
      for (int x = 0; x < width; ++x) {
        uint8_t bits = 0;
        for (int r = 0; r < 6 && band + r < height; ++r) {
          if (colours[static_cast<size_t>(band + r) * width + x] == c) bits |= 1 << r;
        }
        sixels[x] = bits;
        present = present || bits != 0;
      }
      if (!present) continue;
      if (!first) out += '$';  // back to the band's start for the next colour
      first = false;
      out += '#';
      out += std::to_string(c);
      for (int x = 0; x < width;) {
        int run = 1;
        while (x + run < width && sixels[x + run] == sixels[x]) ++run;
        const char sixel = static_cast<char>(63 + sixels[x]);
        if (run > 3) {
          out += '!';
          out += std::to_string(run);
          out += sixel;
        } else {
          out.append(static_cast<size_t>(run), sixel);
        }
        x += run;
      }
    }
    out += '-';
  }
  out += "\x1b\\";
  return out;
}

}  // namespace

FramePainter::FramePainter(char** envp) {
  // One thread paints, so that the program's computing keeps the other cores.
  chafa_set_n_threads(1);
  term_info_ = chafa_term_db_detect(chafa_term_db_get_default(), envp);
  if (chafa_term_info_have_seq(term_info_, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
    canvas_mode_ = CHAFA_CANVAS_MODE_TRUECOLOR;
  } else if (chafa_term_info_have_seq(term_info_, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) {
    canvas_mode_ = CHAFA_CANVAS_MODE_INDEXED_240;
  } else {
    canvas_mode_ = CHAFA_CANVAS_MODE_INDEXED_16;
  }
  kitty_ = chafa_term_info_have_seq(term_info_, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1);
  sixels_ = chafa_term_info_have_seq(term_info_, CHAFA_TERM_SEQ_BEGIN_SIXELS);

  // Without UTF-8 only coloured blanks can be trusted; the Linux console's font has the block
  // halves but no finer blocks or sextants.
  const std::string_view term = Variable(envp, "TERM");
  int tags = CHAFA_SYMBOL_TAG_SPACE;
  if (LocaleIsUtf8(envp)) {
    tags |= term.substr(0, 5) == "linux" ? CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_HALF
                                         : CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SEXTANT;
  }
  symbols_ = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(symbols_, static_cast<ChafaSymbolTags>(tags));
}

FramePainter::~FramePainter() {
  chafa_symbol_map_unref(symbols_);
  chafa_term_info_unref(term_info_);
}

void FramePainter::UseAnswers(const TerminalAnswers& answers) {
  if (!answers.answered) return;
  kitty_ = answers.kitty;
  sixels_ = answers.sixels;
  // A terminal type that does not list the kitty sequences the terminal has: chafa's own.
  // (Sixels are written here.)
  if (!kitty_) return;
  const ChafaTermSeq needed[] = {
      CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1, CHAFA_TERM_SEQ_END_KITTY_IMAGE,
      CHAFA_TERM_SEQ_BEGIN_KITTY_IMAGE_CHUNK, CHAFA_TERM_SEQ_END_KITTY_IMAGE_CHUNK};
  ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  for (ChafaTermSeq seq : needed) {
    if (chafa_term_info_have_seq(term_info_, seq)) continue;
    const gchar* text = chafa_term_info_get_seq(fallback, seq);
    if (text != nullptr) chafa_term_info_set_seq(term_info_, seq, text, nullptr);
  }
  chafa_term_info_unref(fallback);
}

PictureForm FramePainter::Form(int cell_width, int cell_height) const {
  if (cell_width <= 0 || cell_height <= 0) return PictureForm::kCells;
  if (kitty_) return PictureForm::kKitty;
  if (sixels_) return PictureForm::kSixels;
  return PictureForm::kCells;
}

std::string FramePainter::BackgroundSequence() const {
  const uint32_t black = pc::kPalette[0];
  switch (canvas_mode_) {
    case CHAFA_CANVAS_MODE_TRUECOLOR: {
      std::string sequence = "\x1b[0;48;2";
      for (int shift : {16, 8, 0}) {
        sequence += ';';
        sequence += std::to_string((black >> shift) & 0xff);
      }
      return sequence + 'm';
    }
    case CHAFA_CANVAS_MODE_INDEXED_240:
      return "\x1b[0;48;5;16m";  // the first of the 240 colours the cells use is black
    default:
      return "\x1b[0;40m";
  }
}

std::vector<std::string> FramePainter::Paint(const pc::FrameSnapshot& frame, int columns, int rows,
                                             int cell_width, int cell_height) const {
  if (frame.width <= 0 || frame.height <= 0 || columns <= 0 || rows <= 0) return {};
  const PictureForm form = Form(cell_width, cell_height);
  // Cells are painted from the frame as it is. Pixel graphics get it stretched to the
  // terminal's pixels beforehand, each pixel the colour of the frame pixel it falls on, so
  // that no colours are blended; sixels are written here, in whole bands of six rows, with
  // the 16 colours as their palette (chafa would choose a palette of its own).
  int width = frame.width;
  int height = frame.height;
  if (form != PictureForm::kCells) {
    width = columns * cell_width;
    height = rows * cell_height;
    if (form == PictureForm::kSixels && height >= 6) height -= height % 6;
  }
  std::vector<uint8_t> colours(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const int from_y = static_cast<int>(static_cast<int64_t>(y) * frame.height / height);
    for (int x = 0; x < width; ++x) {
      const int from_x = static_cast<int>(static_cast<int64_t>(x) * frame.width / width);
      const size_t from = static_cast<size_t>(from_y) * frame.width + from_x;
      colours[static_cast<size_t>(y) * width + x] =
          from < frame.pixels.size() ? frame.pixels[from] & 15 : 0;
    }
  }
  if (form == PictureForm::kSixels) return {SixelImage(colours, width, height)};
  std::vector<uint8_t> rgb(colours.size() * 3);
  for (size_t i = 0; i < colours.size(); ++i) {
    const uint32_t colour = pc::kPalette[colours[i]];
    rgb[i * 3] = static_cast<uint8_t>(colour >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(colour >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(colour);
  }

  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, columns, rows);
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  if (form == PictureForm::kCells) {
    chafa_canvas_config_set_canvas_mode(config, static_cast<ChafaCanvasMode>(canvas_mode_));
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
    chafa_canvas_config_set_symbol_map(config, symbols_);
  } else {
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa_canvas_config_set_cell_geometry(config, cell_width, cell_height);
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_KITTY);
  }
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, rgb.data(), width, height, width * 3);
  GString* printed = chafa_canvas_print(canvas, term_info_);
  std::string text(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);

  if (form != PictureForm::kCells) return {text};
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  lines.resize(static_cast<size_t>(rows));
  return lines;
}

}  // namespace host::terminal
