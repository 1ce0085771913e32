#pragma once

#include <optional>
#include <string>
#include <string_view>

// The allowed range the bench checks an element against, as the catalogue
// has it: for a stored protocol that has no run record beside it, whose
// ranges must be taken from the tables of the element group.

namespace lumbra {

struct AllowedRange {
    double m_Low = 0.0;
    double m_High = 0.0;
    std::string m_LowText;  // as the protocol prints it
    std::string m_HighText;
};

// The range of the element name (Windows-1251) at the checking operation
// nOperation (1..4, as the run record numbers them) of a calculator of model
// nModel (1..4): the bounds of the operation's test point, when the bench
// tests that element at that operation of that model. The bounds depend on
// the element and the test point only; the model decides whether the
// element is tested at all (the archive operations of models 1 and 2 test
// fewer elements than those of models 3 and 4; only model 4 reaches the
// pressure operations 3 and 4). Without a model, every element the bench
// tests at that operation of some model has its range. An element tested
// only where the calculator's additional input measures it (DI, P3) is
// taken as tested. nullopt for any other element or operation.
std::optional<AllowedRange> CatalogueRange(std::string_view name, int nOperation,
                                           std::optional<int> nModel);

}  // namespace lumbra
