/*
 * Keeps the running captures in a mutex-guarded, oldest-first list of owned objects, and hands out
 * raw pointers that stay valid until that capture is closed or all captures are destroyed. Each
 * capture holds a reference back to the module, so its Close removes and destroys it.
 */
#include "MovieSceneCaptureModule.h"
#include <memory>
#include <mutex>
#include <vector>

namespace
{
class FMovieSceneCapture final : public IMovieSceneCaptureInterface
{
public:
    FMovieSceneCapture(int32 InID, class FMovieSceneCaptureModule& InOwner) : ID(InID), Owner(InOwner) {}
    FMovieSceneCaptureHandle GetHandle() const override { return FMovieSceneCaptureHandle{ID}; }
    void Close() override;

private:
    int32 ID;
    class FMovieSceneCaptureModule& Owner;
};

class FMovieSceneCaptureModule final : public IMovieSceneCaptureModule
{
public:
    IMovieSceneCaptureInterface* GetFirstActiveMovieSceneCapture() override
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        return Captures.empty() ? nullptr : Captures.front().get();
    }

    IMovieSceneCaptureInterface* RetrieveMovieSceneInterface(FMovieSceneCaptureHandle Handle) override
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        for (const auto& Capture : Captures)
            if (Capture->GetHandle() == Handle)
                return Capture.get();
        return nullptr;
    }

    IMovieSceneCaptureInterface* CreateMovieSceneCapture() override
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        // Pre-increment gives the IDs 1, 2, 3 and so on, so no capture gets the invalid ID 0.
        // Appending keeps the list oldest first, which GetFirstActiveMovieSceneCapture relies on.
        Captures.push_back(std::make_unique<FMovieSceneCapture>(++LastID, *this));
        return Captures.back().get();
    }

    void DestroyAllActiveCaptures() override
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        Captures.clear();
    }

    void ShutdownModule() override { DestroyAllActiveCaptures(); }

    void Remove(int32 ID)
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        for (auto It = Captures.begin(); It != Captures.end(); ++It)
        {
            if ((*It)->GetHandle().ID == ID)
            {
                Captures.erase(It);
                return;
            }
        }
    }

private:
    std::mutex Mutex;
    std::vector<std::unique_ptr<FMovieSceneCapture>> Captures;
    int32 LastID = 0;
};

void FMovieSceneCapture::Close()
{
    // Remove erases the unique_ptr that owns this object, so it is destroyed inside this call and
    // nothing may touch its members afterwards.
    Owner.Remove(ID);
}
} // namespace

IMPLEMENT_MODULE(FMovieSceneCaptureModule, MovieSceneCapture)
