// cardioid-pic: inspects picture files, exports them as PNG images, and computes new or
// unfinished pictures in batch, through the explorer's own routines.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "complex/extended.h"
#include "console/console.h"
#include "dialogue/key_prompts.h"
#include "dialogue/region_setup.h"
#include "display/display_setup.h"
#include "display/graphics_device.h"
#include "pc/machine.h"
#include "picture/number_text.h"
#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "picture_reader.h"
#include "png_export.h"
#include "render/escape_time.h"
#include "tool_host.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kFailure = 1;
constexpr size_t kFileNameLength = 79;  // characters of a name the picture file routines use

// --- Texts ------------------------------------------------------------------------------------

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    const size_t length = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<uint8_t>(text[i + k]) >> 6) != 2) return false;
    }
    i += length;
  }
  return true;
}

// A text from a file as a terminal may show it: control characters, and bytes that are not
// UTF-8, as \xNN.
std::string Shown(std::string_view text) {
  const bool utf8 = IsUtf8(text);
  std::string shown;
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x20 || c == 0x7F || c == '\\' || (c >= 0x80 && !utf8)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
    } else {
      shown += ch;
    }
  }
  return shown;
}

// A JSON string; bytes that are not UTF-8 are taken as Latin-1 characters.
std::string Json(std::string_view text) {
  const bool utf8 = IsUtf8(text);
  std::string json = "\"";
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += ch;
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      json += escape;
    } else {
      json += ch;
    }
  }
  return json + "\"";
}

// The shortest decimal form that reads back as the same double.
std::string Shortest(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// --- Running the explorer's routines ------------------------------------------------------------

pic::ToolHost tool_host;

const std::map<std::string, int16_t> kAdapters = {
    {"cga", pc::kCga},       {"mcga", pc::kMcga},       {"ega", pc::kEga},
    {"ega64", pc::kEga64},   {"egamono", pc::kEgaMono}, {"hercules", pc::kHercMono},
    {"att400", pc::kAtt400}, {"vga", pc::kVga},         {"pc3270", pc::kPc3270},
};

// Fits the PC with `adapter` and sets up the display as the explorer's start does.
void StartPc(int16_t adapter) {
  static std::unique_ptr<pc::Machine> machine;
  machine = std::make_unique<pc::Machine>(adapter, tool_host);
  pc::InstallMachine(machine.get());
  RequireNumericCoprocessor(kExtendedIsEightyBit);
  InitDisplay();
}

// Runs `work` on a name the picture file routines take whole: `path` itself when it is short
// enough, else its last part from within its folder. Empty on success, else why it cannot.
std::string WithFileName(const std::string& path,
                         const std::function<void(std::string_view)>& work) {
  if (path.size() <= kFileNameLength) {
    work(path);
    return {};
  }
  const size_t slash = path.find_last_of('/');
  const std::string folder = path.substr(0, slash + 1);
  const std::string name = path.substr(slash + 1);
  if (name.size() > kFileNameLength) return "a file name of more than 79 characters";
  const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0 || chdir(folder.c_str()) != 0) {
    const int error = errno;
    if (here >= 0) close(here);
    return std::strerror(error);
  }
  work(name);
  if (fchdir(here) != 0) {
    close(here);
    return std::strerror(errno);
  }
  close(here);
  return {};
}

// Saves the picture state under `path` through the explorer's atomic save; a failure ends the
// run with the file name and the reason.
void SavePicture(const std::string& path) {
  tool_host.SetFailureContext("cannot save " + path);
  const std::string fault =
      WithFileName(path, [](std::string_view name) { SavePictureFile(name); });
  if (!fault.empty()) {
    std::fprintf(stderr, "cardioid-pic: cannot save %s: %s\n", path.c_str(), fault.c_str());
    std::exit(kFailure);
  }
}

// The per-pixel step from the extent in Step, as the set-up leaves it for the renderer.
struct RunOptions {
  int threads = 0;
  int stop_after = -1;
};

// Computes the picture set up in the state and saves it under `output`. Returns the exit code:
// 0, or 128 plus the signal when a stop signal ended the computation early.
int ComputeAndSave(const RunOptions& options, const std::string& output) {
  SetRenderThreads(options.threads);
  tool_host.BeginRows(Picture.StartRow, Picture.MaxRow, options.stop_after, isatty(2) == 1);
  ComputePicture();
  tool_host.EndRows();
  SavePicture(output);
  const int rows = Picture.MaxRow + 1;
  switch (tool_host.stop_cause()) {
    case pic::StopCause::kInterrupt:
    case pic::StopCause::kTerminate:
      std::fprintf(stderr, "cardioid-pic: stopped; %d of %d rows done, saved in %s\n",
                   Picture.Header.RowsDone, rows, output.c_str());
      return tool_host.stop_cause() == pic::StopCause::kInterrupt ? 130 : 143;
    case pic::StopCause::kRowLimit:
    case pic::StopCause::kNone:
      break;
  }
  return 0;
}

// --- Validators for the command line ------------------------------------------------------------

const CLI::Validator kRealWord(
    [](std::string& text) -> std::string {
      Extended value;
      if (ParseRealWord(text, value)) return {};
      return "\"" + text + "\" is not a number (e.g. -2, 1.5, 6e-3, 1.25E-0007)";
    },
    "");

const CLI::Validator kIterationLimit(
    [](std::string& text) -> std::string {
      int32_t value;
      if (!ParseIntegerWord(text, value)) return "\"" + text + "\" is not an integer";
      if (value > kLargestIterationLimit) return "the limit is at most 32767";
      return {};
    },
    "");

const CLI::Validator kNoteText(
    [](std::string& text) -> std::string {
      if (text.size() > NoteText::kCapacity) return "a note holds at most 200 characters";
      for (char ch : text) {
        const auto c = static_cast<uint8_t>(ch);
        if (c < 32 || c == 127) return "a note holds no control characters";
      }
      return {};
    },
    "");

// A usage error found after parsing: the message, the hint, exit code 2.
[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "%s\nRun with --help for more information.\n", message.c_str());
  std::exit(kUsageError);
}

// --- info -------------------------------------------------------------------------------------

struct Corner {
  std::string_view label;
  std::string_view key;
  const CornerText* text;
};

std::vector<Corner> CornersOf(const PictureHeader& header) {
  return {{"real minimum", "re_min", &header.ReMinText},
          {"imaginary minimum", "im_min", &header.ImMinText},
          {"real maximum", "re_max", &header.ReMaxText},
          {"imaginary maximum", "im_max", &header.ImMaxText}};
}

// A corner text that is a number; the explorer takes any other text as 0.
bool IsNumberText(std::string_view text) {
  const size_t start = std::min(text.find_first_not_of(' '), text.size());
  Extended value;
  return !text.empty() && ParseRealWord(text.substr(start), value) && text.size() - start <= 64;
}

void PrintInfo(const std::string& path, const pic::PictureFileContents& picture) {
  const PictureHeader& header = picture.header;
  const int rows = header.HdrMaxRow + 1;
  std::printf("%s\n", Shown(path).c_str());
  std::printf("  size               %d x %d logical pixels\n", header.HdrMaxCol + 1, rows);
  std::printf("  iteration limit    %d\n", header.HdrMaxIter);
  std::printf("  rows done          %d of %d, %s\n", header.RowsDone, rows,
              header.RowsDone >= rows ? "complete" : "unfinished");
  for (const Corner& corner : CornersOf(header)) {
    const std::string_view text = corner.text->view();
    const double value = HeaderTextToReal(text);
    std::printf("  %-18s %-24s reads as %s%s\n", std::string(corner.label).c_str(),
                Shown(text).c_str(), Shortest(value).c_str(),
                IsNumberText(text) ? "" : " (not a number)");
  }
  std::printf("  note               %s\n", Shown(header.Note.view()).c_str());
}

std::string InfoJson(const std::string& path, const pic::PictureFileRead& read) {
  std::string json = "{\"file\": " + Json(path);
  if (read.outcome != pic::ReadOutcome::kValid) {
    json += ", \"valid\": false, \"error\": ";
    json += Json(read.outcome == pic::ReadOutcome::kUnreadable ? "cannot read: " + read.reason
                                                               : read.reason);
    return json + "}";
  }
  const PictureHeader& header = read.contents.header;
  const int rows = header.HdrMaxRow + 1;
  json += ", \"valid\": true, \"width\": " + std::to_string(header.HdrMaxCol + 1) +
          ", \"height\": " + std::to_string(rows) +
          ", \"iteration_limit\": " + std::to_string(header.HdrMaxIter) +
          ", \"rows_done\": " + std::to_string(header.RowsDone) +
          ", \"complete\": " + (header.RowsDone >= rows ? "true" : "false") + ", \"corners\": {";
  bool first = true;
  for (const Corner& corner : CornersOf(header)) {
    const std::string_view text = corner.text->view();
    if (!first) json += ", ";
    first = false;
    json += "\"" + std::string(corner.key) + "\": {\"text\": " + Json(text) +
            ", \"value\": " + Shortest(HeaderTextToReal(text)) +
            ", \"number\": " + (IsNumberText(text) ? "true" : "false") + "}";
  }
  json += "}, \"note\": " + Json(header.Note.view()) + "}";
  return json;
}

int RunInfo(const std::vector<std::string>& files, bool json) {
  int exit_code = 0;
  std::vector<std::string> entries;
  bool first = true;
  for (const std::string& path : files) {
    const pic::PictureFileRead read = pic::ReadPictureFile(path);
    if (read.outcome != pic::ReadOutcome::kValid) exit_code = kFailure;
    if (json) {
      entries.push_back(InfoJson(path, read));
      continue;
    }
    if (read.outcome == pic::ReadOutcome::kUnreadable) {
      std::fflush(stdout);
      std::fprintf(stderr, "cardioid-pic: cannot read %s: %s\n", path.c_str(), read.reason.c_str());
      continue;
    }
    if (!first) std::printf("\n");
    first = false;
    if (read.outcome == pic::ReadOutcome::kInvalid) {
      std::printf("%s: not a picture file: %s\n", Shown(path).c_str(), read.reason.c_str());
    } else {
      PrintInfo(path, read.contents);
    }
  }
  if (json) {
    std::printf("[");
    for (size_t i = 0; i < entries.size(); ++i) {
      std::printf("%s\n  %s", i == 0 ? "" : ",", entries[i].c_str());
    }
    std::printf("%s]\n", entries.empty() ? "" : "\n");
  }
  return exit_code;
}

// --- png, new, resume ---------------------------------------------------------------------------

// Reads a picture file for a command that needs a valid one; otherwise reports why and ends.
pic::PictureFileContents ReadValidPicture(const std::string& path) {
  pic::PictureFileRead read = pic::ReadPictureFile(path);
  if (read.outcome == pic::ReadOutcome::kUnreadable) {
    std::fprintf(stderr, "cardioid-pic: cannot read %s: %s\n", path.c_str(), read.reason.c_str());
    std::exit(kFailure);
  }
  if (read.outcome == pic::ReadOutcome::kInvalid) {
    std::fprintf(stderr, "cardioid-pic: %s: not a picture file: %s\n", path.c_str(),
                 read.reason.c_str());
    std::exit(kFailure);
  }
  return std::move(read.contents);
}

int RunPng(const std::string& input, const std::string& output, const pic::PngOptions& options) {
  const pic::PictureFileContents picture = ReadValidPicture(input);
  const std::string fault = pic::WritePicturePng(picture, options, output);
  if (!fault.empty()) {
    std::fprintf(stderr, "cardioid-pic: cannot write %s: %s\n", output.c_str(), fault.c_str());
    return kFailure;
  }
  return 0;
}

struct NewRegion {
  std::vector<std::string> re;
  std::vector<std::string> im;
  std::string iterations;
  std::string note;
};

// An axis range as the set-up takes it: stored doubles, ascending; false when equal.
bool AxisRange(const std::vector<std::string>& texts, double& low, double& high) {
  Extended first = 0, second = 0;
  ParseRealWord(texts[0], first);
  ParseRealWord(texts[1], second);
  low = ToStoredDouble(first);
  high = ToStoredDouble(second);
  if (low == high) return false;
  if (low > high) std::swap(low, high);
  return true;
}

int RunNew(const NewRegion& region, int16_t adapter, const RunOptions& options,
           const std::string& output) {
  Complex low, high;
  if (!AxisRange(region.re, low.re, high.re)) UsageError("--re: the two bounds are equal");
  if (!AxisRange(region.im, low.im, high.im)) UsageError("--im: the two bounds are equal");
  int32_t limit = 0;
  ParseIntegerWord(region.iterations, limit);

  StartPc(adapter);
  if (!RegionUsable(low, high)) {
    UsageError(
        "--re, --im: this region cannot be fitted to the screen (too flat or too "
        "narrow, or beyond the range of doubles)");
  }
  Picture.LowerLeft = low;
  Picture.UpperRight = high;
  Picture.MaxIter = static_cast<int16_t>(std::max<int32_t>(limit, kLeastIterationLimit));
  Picture.Header.Note.assign(region.note);
  StartNewRegion();
  SetPixelStep();
  return ComputeAndSave(options, output);
}

int RunResume(const std::string& input, const std::string& output, int16_t adapter,
              const RunOptions& options) {
  ReadValidPicture(input);
  struct stat info {};
  if (stat(input.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fprintf(stderr, "cardioid-pic: cannot resume %s: not a regular file\n", input.c_str());
    return kFailure;
  }
  StartPc(adapter);
  tool_host.SetFailureContext("cannot read " + input);
  bool loaded = false;
  const std::string fault =
      WithFileName(input, [&](std::string_view name) { loaded = LoadPictureFile(name); });
  if (!fault.empty() || !loaded) {
    std::fprintf(stderr, "cardioid-pic: cannot read %s: %s\n", input.c_str(),
                 fault.empty() ? "it changed while it was being read" : fault.c_str());
    return kFailure;
  }
  Picture.PictureInMemory = true;

  SetGraphMode(GraphMode);
  TakeRegionFromHeader();
  if (PictureComplete()) {
    std::fprintf(stderr, "cardioid-pic: %s is already complete\n", input.c_str());
    if (output != input) SavePicture(output);
    return 0;
  }
  ComplexSub(Picture.UpperRight, Picture.LowerLeft, Picture.Step);
  SetPixelStep();
  return ComputeAndSave(options, output);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "cardioid-pic: inspect picture files, export them as PNG images, and compute new "
      "or unfinished pictures in batch, exactly as the explorer computes them."};
  app.name("cardioid-pic");
  app.require_subcommand(0, 1);
  app.footer("Run cardioid-pic COMMAND --help for the options of a command.");
  const auto example = [](CLI::App* command, const char* text) {
    command->footer(std::string("Example:\n  ") + text);
  };

  std::vector<std::string> info_files;
  bool info_json = false;
  CLI::App* info = app.add_subcommand("info",
                                      "Show the size, limit, progress, corners and note "
                                      "of picture files");
  info->add_option("FILE", info_files, "picture files")->required();
  info->add_flag("--json", info_json, "print the same as a JSON array");
  example(info, "cardioid-pic info classic.pic");

  std::string png_input, png_output, palette = "ega";
  pic::PngOptions png_options;
  CLI::App* png = app.add_subcommand("png",
                                     "Export the computed rows of a picture file as a PNG "
                                     "image (rows not computed are transparent)");
  png->add_option("FILE", png_input, "picture file")->required();
  png->add_option("-o,--output", png_output, "the PNG file to write")->required();
  png->add_option("--palette", palette, "the colours of the adapter the picture was made on")
      ->check(CLI::IsMember({"ega", "cga", "mono"}))
      ->capture_default_str();
  png->add_flag("--square", png_options.square,
                "one image pixel per logical pixel, instead of the 4:3 display's shape");
  png->add_option("--scale", png_options.scale, "enlarge by this whole factor")
      ->check(CLI::Range(1, 8))
      ->capture_default_str();
  example(png, "cardioid-pic png classic.pic -o classic.png");

  NewRegion region;
  std::string new_output, adapter_name = "vga", resume_adapter_name = "vga";
  RunOptions new_options, resume_options;
  CLI::App* create = app.add_subcommand(
      "new", "Fit a region to the screen as the explorer's set-up does, compute it and save it");
  create->add_option("--re", region.re, "range of the real (horizontal) axis")
      ->expected(2)
      ->required()
      ->type_name("REAL")
      ->check(kRealWord);
  create->add_option("--im", region.im, "range of the imaginary (vertical) axis")
      ->expected(2)
      ->required()
      ->type_name("REAL")
      ->check(kRealWord);
  create
      ->add_option("--iter", region.iterations,
                   "maximum iteration count, at most 32767 (a lower one than 10 counts as 10)")
      ->required()
      ->type_name("INTEGER")
      ->check(kIterationLimit);
  create->add_option("--note", region.note, "the picture's note (at most 200 characters)")
      ->check(kNoteText);
  create->add_option("-o,--output", new_output, "the picture file to write")->required();
  example(create,
          "cardioid-pic new --re -2 1 --im -1.125 1.125 --iter 1000 --note \"the classic view\" "
          "-o classic.pic");

  std::string resume_input, resume_output;
  CLI::App* resume = app.add_subcommand(
      "resume", "Continue an unfinished picture from its first row not done, and save it");
  resume->add_option("FILE", resume_input, "picture file")->required();
  resume->add_option("-o,--output", resume_output,
                     "where to save the picture (default: in place, replaced atomically)");
  example(resume, "cardioid-pic resume deep.pic");

  std::vector<std::string> adapter_names;
  for (const auto& [name, number] : kAdapters) adapter_names.push_back(name);
  for (auto [command, name, options] :
       {std::tuple{create, &adapter_name, &new_options},
        std::tuple{resume, &resume_adapter_name, &resume_options}}) {
    command->add_option("--adapter", *name, "the graphics adapter whose screen and colours to use")
        ->check(CLI::IsMember(adapter_names))
        ->capture_default_str();
    command
        ->add_option("--stop-after", options->stop_after,
                     "stop after this many rows, leaving the picture unfinished")
        ->check(CLI::NonNegativeNumber);
    command->add_option("--threads", options->threads, "worker threads (default: all cores)")
        ->check(CLI::Range(1, 1024));
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kUsageError;
  }

  if (app.get_subcommands().empty()) {
    std::fprintf(stderr,
                 "A command is required: info, png, new or resume\n"
                 "Run with --help for more information.\n");
    return kUsageError;
  }
  pic::CatchStopSignals();
  if (info->parsed()) return RunInfo(info_files, info_json);
  if (png->parsed()) {
    png_options.palette = palette == "cga"    ? pic::PngPalette::kCga
                          : palette == "mono" ? pic::PngPalette::kMono
                                              : pic::PngPalette::kEga;
    return RunPng(png_input, png_output, png_options);
  }
  if (create->parsed()) {
    return RunNew(region, kAdapters.at(adapter_name), new_options, new_output);
  }
  return RunResume(resume_input, resume_output.empty() ? resume_input : resume_output,
                   kAdapters.at(resume_adapter_name), resume_options);
}
