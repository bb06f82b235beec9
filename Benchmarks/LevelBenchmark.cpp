// Loading a level into a world: parsing the level file and spawning its actors, for 20,000 and 200,000
// instances of one actor and for as many actors of one box each. Time per instance and per actor should stay
// flat as the level grows.
#include "Engine/World.h"
#include "Level.h"
#include "LevelSpawn.h"
#include "UObject/GarbageCollection.h"
#include <benchmark/benchmark.h>
#include <string>

namespace
{
std::string InstancedLevel(int64_t Count)
{
    std::string Text = R"({ "actors": [ { "name": "Field", "extent": [10, 10, 10], "instances": [)";
    for (int64_t I = 0; I < Count; ++I)
        Text += std::string(I ? "," : "") + "{\"location\":[" + std::to_string(100 * (I % 1000)) + "," +
                std::to_string(100 * (I / 1000)) + ",0]}";
    return Text + "] } ] }";
}

std::string BoxLevel(int64_t Count)
{
    std::string Text = R"({ "actors": [)";
    for (int64_t I = 0; I < Count; ++I)
        Text += std::string(I ? "," : "") + "{\"name\":\"Box" + std::to_string(I) +
                "\",\"extent\":[10,10,10],\"location\":[" + std::to_string(100 * (I % 1000)) + "," +
                std::to_string(100 * (I / 1000)) + ",0]}";
    return Text + "] }";
}

void LoadLevel(benchmark::State& State, const std::string& Text)
{
    for (auto _ : State)
    {
        UWorld* World = UWorld::CreateWorld(EWorldType::Game, true);
        talmero::cli::FLevelDescription Level;
        std::string Error;
        if (!talmero::cli::ParseLevel(Text, Level, Error) || !talmero::cli::SpawnLevel(*World, Level, Error))
        {
            State.SkipWithError(Error.c_str());
            break;
        }
        State.PauseTiming();
        World->DestroyWorld();
        CollectGarbage(RF_NoFlags, true);
        State.ResumeTiming();
    }
    State.SetItemsProcessed(State.iterations() * State.range(0));
}
void BM_LoadInstancedLevel(benchmark::State& State)
{
    LoadLevel(State, InstancedLevel(State.range(0)));
}
BENCHMARK(BM_LoadInstancedLevel)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_LoadBoxLevel(benchmark::State& State)
{
    LoadLevel(State, BoxLevel(State.range(0)));
}
BENCHMARK(BM_LoadBoxLevel)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
