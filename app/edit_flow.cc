#include "app/edit_flow.h"

#include <string_view>

#include "console/output.h"
#include "number/number_conversion.h"
#include "runtime/command_tail.h"
#include "runtime/file_access.h"
#include "runtime/process_control.h"
#include "runtime/termination.h"

namespace mervantic {
namespace {

constexpr std::string_view kBanner = "Mervantic v1.00";
constexpr std::string_view kVersionSwitch = "/VER";
constexpr std::string_view kVersionSwitchDash = "-VER";
// Resolved when compiling: the same name as "system.dat" at run time, unscanned.
constexpr PlainFileName kDataFileName{"system.dat"};
constexpr std::string_view kRefusal = "SYSTEM.DAT not found or incorrect size. . .";
constexpr std::string_view kOldTotalLabel = "Old system total:";
constexpr std::string_view kPrompt = "New system total: ";
constexpr std::string_view kConfirmLabel = "New total confirmed at:";

constexpr std::string_view kCredits[] = {
    "Released as FreeWare",
    "Written by the Mervantic developers",
    "Mervantic Software",
    "Compiled on January 12, 1998",
    "Copyright (c) 2026 the Mervantic developers.",
    "Released under the MIT License.",
};

constexpr std::int32_t kFirstByte = 1;
constexpr std::uint16_t kAnswerOptions = kNoLineEnd;
constexpr std::uint16_t kVariableLength = 0;

}  // namespace

// The location stays in force until the next call, so set it before a step that can fail;
// otherwise the error is reported at the previous step's address.
void EditFlow::at(CallSite site) { services_.termination.setLocation(site); }

void EditFlow::runEditFlow() {
  Console& console = services_.console;
  FileAccess& files = services_.files;
  at(kAtStart);
  console.printLine("");
  at(kAtBanner);
  console.printLine(kBanner);

  if (findText(services_.tail.commandTail(), kVersionSwitch) != 0) showCredits();
  if (findText(services_.tail.commandTail(), kVersionSwitchDash) != 0) showCredits();

  dataFileNumber_ = files.freeFileNumber();
  at(kAtOpenFile);
  files.openFile(kDataFileName, dataFileNumber_, kDefaultRecordLength, kBinaryReadWriteDenyNone);

  at(kAtFileLength);
  if (files.fileLength(dataFileNumber_) < SystemRecord::kSize) {
    console.soundBell();  // never fails: the bell goes out past the console
    at(kAtRefusalLineEnd);
    console.printLine("");
    at(kAtRefusal);
    console.printLine(kRefusal);
    at(kAtRefusalEnd);
    services_.termination.endProgram(kStatusRefused);  // closes the file
  }

  at(kAtGetRecord);
  files.getRecord(dataFileNumber_, kFirstByte, systemRecord_.bytes.data(), SystemRecord::kSize);

  at(kAtOldTotalLineEnd);
  console.printLine("");
  at(kAtOldTotalLabel);
  console.printText(kOldTotalLabel);
  at(kAtOldTotal);
  console.printLongLine(systemRecord_.systemTotal());

  at(kAtReadInputLine);
  readInputLine(console, services_.keys, services_.breaks, kPrompt, newTotalText_, kVariableLength,
                kAnswerOptions);

  at(kAtTextToDouble);
  const double newTotal = textToDouble(newTotalText_.text());
  at(kAtDoubleToInt32);
  systemRecord_.setSystemTotal(doubleToInt32(newTotal));

  {
    // An ending signal that comes from here on waits for the confirmation, so
    // that the transcript says what stands in the file.
    EndingSignalsHeld held(services_.process);
    at(kAtPutRecord);
    files.putRecord(dataFileNumber_, kFirstByte, systemRecord_.bytes.data(), SystemRecord::kSize);
    at(kAtGetRecordAgain);
    files.getRecord(dataFileNumber_, kFirstByte, systemRecord_.bytes.data(), SystemRecord::kSize);

    at(kAtConfirmLineEnd);
    console.printLine("");
    at(kAtConfirmLabel);
    console.printText(kConfirmLabel);
    at(kAtConfirmedTotal);
    console.printLongLine(systemRecord_.systemTotal());
  }

  at(kAtCloseFile);
  files.closeFile({dataFileNumber_});
  at(kAtEnd);
  services_.termination.endProgram();
}

void EditFlow::showCredits() {
  // Six calls, each with a place of its own.
  constexpr std::uint16_t kCallLength = 9;
  std::uint16_t site = kAtCredits1;
  for (std::string_view line : kCredits) {
    at(static_cast<CallSite>(site));
    services_.console.printLine(line);
    site = static_cast<std::uint16_t>(site + kCallLength);
  }
  at(kAtCreditsEnd);
  services_.termination.endProgram();
}

}  // namespace mervantic
