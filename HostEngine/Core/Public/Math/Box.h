/*
 * Keeps an axis-aligned box that grows to hold points and other boxes, with IsValid telling an
 * empty box from one holding at least a point. Adding to an invalid box takes the point as both
 * corners, so the zero default corners never leak into the result. Size, center, volume and the
 * tests read Min and Max without checking IsValid.
 */
#pragma once
// Axis-aligned box. A default box is invalid (holds nothing); adding a point makes it valid.
#include "Containers/Array.h"
#include "Math/Transform.h"

struct FBox
{
    FVector Min = FVector(0, 0, 0);
    FVector Max = FVector(0, 0, 0);
    // Stays 0 until a point is added or both corners are given; the two-corner constructor marks
    // the box valid even when Min exceeds Max.
    uint8 IsValid = 0;

    FBox() = default;
    explicit FBox(EForceInit) {}
    FBox(const FVector& InMin, const FVector& InMax) : Min(InMin), Max(InMax), IsValid(1) {}
    // An empty array leaves the box invalid.
    explicit FBox(const TArray<FVector>& Points)
    {
        for (const FVector& P : Points)
            *this += P;
    }
    static FBox BuildAABB(const FVector& Origin, const FVector& Extent)
    {
        return FBox(Origin - Extent, Origin + Extent);
    }

    void Init() { *this = FBox(); }
    FBox& operator+=(const FVector& P)
    {
        if (IsValid)
        {
            Min = FVector(std::min(Min.X, P.X), std::min(Min.Y, P.Y), std::min(Min.Z, P.Z));
            Max = FVector(std::max(Max.X, P.X), std::max(Max.Y, P.Y), std::max(Max.Z, P.Z));
        }
        else
        {
            // Example: an invalid box plus (1,2,3) becomes Min = Max = (1,2,3); adding (0,5,3)
            // then gives Min (0,2,3), Max (1,5,3).
            Min = Max = P;
            IsValid = 1;
        }
        return *this;
    }
    FBox& operator+=(const FBox& O)
    {
        // An invalid O adds nothing, so this box stays as it was, valid or not.
        if (O.IsValid)
        {
            *this += O.Min;
            *this += O.Max;
        }
        return *this;
    }
    FBox operator+(const FBox& O) const
    {
        FBox B = *this;
        return B += O;
    }
    FBox operator+(const FVector& P) const
    {
        FBox B = *this;
        return B += P;
    }
    // Exact comparison, IsValid included, so two empty boxes are equal only when their corners
    // also match.
    bool operator==(const FBox& O) const { return IsValid == O.IsValid && Min == O.Min && Max == O.Max; }

    FVector GetCenter() const { return (Min + Max) * 0.5; }
    FVector GetExtent() const { return (Max - Min) * 0.5; }
    FVector GetSize() const { return Max - Min; }
    double GetVolume() const { return (Max.X - Min.X) * (Max.Y - Min.Y) * (Max.Z - Min.Z); }
    void GetCenterAndExtents(FVector& Center, FVector& Extents) const
    {
        Center = GetCenter();
        Extents = GetExtent();
    }
    bool IsInside(const FVector& P) const
    {
        // Strict: a point on a face is outside here but counts for IsInsideOrOn.
        return P.X > Min.X && P.X < Max.X && P.Y > Min.Y && P.Y < Max.Y && P.Z > Min.Z && P.Z < Max.Z;
    }
    bool IsInsideOrOn(const FVector& P) const
    {
        return P.X >= Min.X && P.X <= Max.X && P.Y >= Min.Y && P.Y <= Max.Y && P.Z >= Min.Z && P.Z <= Max.Z;
    }
    bool Intersect(const FBox& O) const
    {
        // Only a strict gap on some axis rejects, so boxes that merely touch intersect.
        return !(Min.X > O.Max.X || O.Min.X > Max.X || Min.Y > O.Max.Y || O.Min.Y > Max.Y ||
                 Min.Z > O.Max.Z || O.Min.Z > Max.Z);
    }
    FBox ExpandBy(double W) const { return FBox(Min - FVector(W), Max + FVector(W)); }
    FBox ShiftBy(const FVector& Offset) const { return FBox(Min + Offset, Max + Offset); }
    double ComputeSquaredDistanceToPoint(const FVector& P) const
    {
        double D = 0;
        for (int32 I = 0; I < 3; ++I)
        {
            // Only the gap on axes where P lies outside adds; with a box from (0,0,0) to (2,2,2),
            // P = (5,0,0) gives 9.
            if (P[I] < Min[I])
                D += (P[I] - Min[I]) * (P[I] - Min[I]);
            else if (P[I] > Max[I])
                D += (P[I] - Max[I]) * (P[I] - Max[I]);
        }
        return D;
    }
    // Box around the eight transformed corners.
    FBox TransformBy(const FTransform& T) const
    {
        if (!IsValid)
            return FBox();
        FBox Out;
        for (int32 I = 0; I < 8; ++I)
            Out += T.TransformPosition(
                FVector(I & 1 ? Max.X : Min.X, I & 2 ? Max.Y : Min.Y, I & 4 ? Max.Z : Min.Z));
        return Out;
    }
};
