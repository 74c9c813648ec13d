#include "Stepper.h"

#include "SysUtils.h"

#include <algorithm>
#include <utility>

namespace {

// How long closing gives the threads it stops to end: they stop within a
// piece of a row, unless a read blocks, which closing does not wait out.
constexpr std::chrono::milliseconds kClosingGrace{100};

// How long a step waits for a look at the files of a display prepared
// before it (a stat takes microseconds): one that takes longer is taken for
// a file system that does not answer, and the file is read anew.
constexpr std::chrono::milliseconds kLookWithin{100};

// What is left of the time until `until`, none once it has come.
std::chrono::milliseconds LeftUntil(std::chrono::steady_clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

} // namespace

Stepper::Stepper(Owner owner, Settings settings)
    : FOwner(std::move(owner)), FSettings(std::move(settings)), FSelf(std::make_shared<Stepper*>(this))
{
    if (!FSettings.memAvailable)
        FSettings.memAvailable = MemAvailable;
}

Stepper::Stepper(Owner owner) : Stepper(std::move(owner), Settings{}) {}

Stepper::~Stepper()
{
    Close();
}

void Stepper::Adopt(std::unique_ptr<Preparation> started)
{
    Drop(std::move(FReadAhead));
    FReadAhead = std::move(started);
}

void Stepper::Show(int position, DisplayRequest wanted, std::optional<DisplayRequest> ahead, Reading reading)
{
    std::erase_if(FDropped, [](const auto& dropped) { return dropped->Finished(); });
    FWanted = Wanted{position, std::move(wanted), reading};
    FAhead = std::move(ahead);
    const DisplayRequest& request = FWanted->request;
    const auto mayServe = [&](const Preparation& p) {
        return reading == Reading::AsPrepared && p.Judge(request) != Preparation::Verdict::Cannot;
    };
    // The display in flight goes on while it may still serve; else the one
    // read ahead takes over while it may, since it has a head start; else
    // one kept from before, when it serves; else the file is read now.
    if (FInFlight && !mayServe(*FInFlight))
        Drop(std::move(FInFlight));
    if (FReadAhead && !FInFlight && mayServe(*FReadAhead))
        Fly(std::move(FReadAhead));
    else if (FReadAhead && (!FAhead || FReadAhead->Judge(*FAhead) == Preparation::Verdict::Cannot))
        Drop(std::move(FReadAhead));
    for (std::unique_ptr<Preparation>* kept : {&FBehind, &FShown})
        if (!FInFlight && *kept && mayServe(**kept))
            Fly(std::move(*kept));
    if (!FInFlight)
        Fly(Start(request, Preparation::Purpose::Display, {}));
    HandOverSoon();
}

void Stepper::HandOverWithin(std::chrono::milliseconds most)
{
    const auto until = std::chrono::steady_clock::now() + most;
    while (FInFlight) {
        if (!FInFlight->WaitFor(LeftUntil(until)))
            return;
        Land();
    }
}

void Stepper::Close()
{
    FWanted.reset();
    FAhead.reset();
    Drop(std::move(FInFlight));
    Drop(std::move(FReadAhead));
    FShown.reset();
    FBehind.reset();
    const auto until = std::chrono::steady_clock::now() + kClosingGrace;
    for (const auto& dropped : FDropped)
        dropped->WaitFor(LeftUntil(until));
    FDropped.clear();
}

std::unique_ptr<Preparation> Stepper::Start(const DisplayRequest& request, Preparation::Purpose purpose,
                                            const ReadLimits& limits)
{
    return std::make_unique<Preparation>(request, purpose, limits, FSettings.prepare, FSettings.wallClock);
}

void Stepper::Fly(std::unique_ptr<Preparation> preparation)
{
    FInFlight = std::move(preparation);
    const std::uint64_t serial = FInFlightSerial = ++FSerials;
    FInFlight->WhenFinished([post = FOwner.post, self = std::weak_ptr(FSelf), serial] {
        post([self, serial] {
            if (const auto stepper = self.lock())
                (*stepper)->Finished(serial);
        });
    });
}

void Stepper::Finished(std::uint64_t serial)
{
    if (FInFlight && serial == FInFlightSerial)
        Land();
}

void Stepper::HandOverSoon()
{
    if (FInFlight->WaitFor(FSettings.handOverWithin))
        Land();
}

void Stepper::Land()
{
    Preparation::Verdict verdict = FInFlight->Judge(FWanted->request);
    if (verdict == Preparation::Verdict::IfUnchanged)
        verdict = StillServes();
    if (verdict != Preparation::Verdict::Serves) {
        // Read ahead, or for another state of the colour key, and of no use
        // now: the display reads the file itself.
        Drop(std::move(FInFlight));
        Fly(Start(FWanted->request, Preparation::Purpose::Display, {}));
        HandOverSoon();
        return;
    }
    SteppedDisplay display{FWanted->position, FWanted->request, std::nullopt};
    std::exception_ptr failure;
    try {
        display.picture = FInFlight->Take();
    } catch (...) {
        failure = std::current_exception();
    }
    // What is handed over is shown from now on; a failure or a file that
    // shows nothing leaves the picture shown before. What is kept, and what
    // is read ahead, share one budget.
    const std::uint64_t budget = ReadAheadPixels(FSettings.memAvailable());
    if (display.picture)
        KeepShown(std::move(FInFlight), budget);
    FInFlight.reset();
    FWanted.reset();
    // The next picture is read while this one is looked at, whatever became
    // of this one; then the owner is told, which may throw.
    StartReadAhead(budget);
    if (failure)
        FOwner.failed(display, failure);
    else
        FOwner.ready(display);
}

Preparation::Verdict Stepper::StillServes()
{
    // The call owns the preparation while it looks, and hands it back when
    // it answers in time; else it keeps it until the stat returns.
    struct Look {
        std::unique_ptr<Preparation> prepared;
        DisplayRequest request;
        Preparation::Verdict verdict = Preparation::Verdict::Cannot;
    };
    const auto look = std::make_shared<Look>(Look{std::move(FInFlight), FWanted->request});
    if (!FLooks.RunWithin([look] { look->verdict = look->prepared->Serves(look->request); }, kLookWithin))
        return Preparation::Verdict::Cannot;
    FInFlight = std::move(look->prepared);
    return look->verdict;
}

void Stepper::KeepShown(std::unique_ptr<Preparation> landed, std::uint64_t budget)
{
    landed->Keep();
    // The same file drawn again replaces itself; another pushes the one
    // shown before behind it, as far as the read-ahead budget goes.
    if (!FShown || FShown->Request().path != landed->Request().path)
        FBehind = std::move(FShown);
    FShown = std::move(landed);
    if (FBehind && FBehind->Pixels() > budget)
        FBehind.reset();
}

void Stepper::StartReadAhead(std::uint64_t budget)
{
    if (FReadAhead && FAhead && FReadAhead->Judge(*FAhead) != Preparation::Verdict::Cannot)
        return;
    Drop(std::move(FReadAhead));
    if (!FAhead)
        return;
    ReadLimits limits;
    limits.maxPixels = budget;
    // The composed bitmap's budget counts what its reader holds besides.
    limits.maxBytes = budget * 4;
    FReadAhead = Start(*FAhead, Preparation::Purpose::Ahead, limits);
}

void Stepper::Drop(std::unique_ptr<Preparation> preparation)
{
    if (!preparation)
        return;
    preparation->WhenFinished(nullptr);
    preparation->Stop();
    if (!preparation->Finished())
        FDropped.push_back(std::move(preparation));
}
