/*
 * Checks the exact texts of the exceptions, the conditions under which the throwing helpers act,
 * and the type names. Most texts are made from hand-built raise sites with fixed line numbers, so
 * moving code in this file does not change what is expected.
 */
#include "foundation/Exception.h"

#include <gtest/gtest.h>

#include <string>

namespace Vosk
{

// This and the next two types stand outside the unnamed namespace, because their full names are
// compared below and an unnamed namespace would become part of them.
class LControl
{
};
template <class T> class LNamedHandler
{
};
class LNamedItem
{
};

namespace
{

constexpr std::string_view TestSource = "framework\\foundation\\Exception_test";

// Throws and catches by the exact wrapper type Exception<E>, so an exception of another type would
// escape and fail the test. The text is copied into a string before the exception object ends.
template <class E> std::string TextOf(std::string_view detail)
{
    try
    {
        ThrowError<E>(RaiseSite{"Vosk::Test::Raise", TestSource, 42}, detail);
    }
    catch (const Exception<E>& e)
    {
        return e.what();
    }
    return {};
}

TEST(Exception, TextsJoinKindDetailFunctionSourceAndLine)
{
    // The cases with an empty detail show that its separator goes with it: the kind word is
    // followed directly by the function.
    struct Case
    {
        std::string text;
        std::string expected;
    } cases[] = {
        {TextOf<std::logic_error>("Undo() not implemented"),
         "Logic Error : Undo() not implemented : Vosk::Test::Raise : framework\\foundation\\Exception_test : "
         "Line 42"},
        {TextOf<std::runtime_error>({}),
         "Runtime Error : Vosk::Test::Raise : framework\\foundation\\Exception_test : Line 42"},
        {TextOf<std::out_of_range>({}),
         "Out of Range : Vosk::Test::Raise : framework\\foundation\\Exception_test : Line 42"},
        {TextOf<std::domain_error>("x"),
         "Domain Error : x : Vosk::Test::Raise : framework\\foundation\\Exception_test : Line 42"},
        {TextOf<std::invalid_argument>({}),
         "Invalid Argument : Vosk::Test::Raise : framework\\foundation\\Exception_test : Line 42"},
        {TextOf<FailedResultException>("VOSKRESULT = 1F"),
         "Failed Result : VOSKRESULT = 1F : Vosk::Test::Raise : framework\\foundation\\Exception_test : Line "
         "42"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, c.text);
    }
    // This specialization takes no text, so its message carries neither a kind word nor a raise
    // site.
    EXPECT_STREQ("bad allocation", Exception<std::bad_alloc>().what());
}

TEST(Exception, RaiseSiteCarriesTheLineOfTheRaise)
{
    // The macro takes the line on which it is written, so the next statement must stay directly
    // below this one; a line put between them makes the test fail.
    const int line = __LINE__ + 1;
    const RaiseSite site = VOSK_RAISE_SITE("F", TestSource);
    EXPECT_EQ(line, site.line);
}

TEST(Exception, ResultToTextIsUpperCaseHexWithoutLeadingZeros)
{
    EXPECT_EQ("VOSKRESULT = 80004005", ResultToText(VOSK_E_FAIL));
    EXPECT_EQ("VOSKRESULT = 8007000E", ResultToText(VOSK_E_OUTOFMEMORY));
    EXPECT_EQ("VOSKRESULT = 1F", ResultToText(31));
}

TEST(Exception, ThrowIfFailedPassesSuccessAndThrowsNoRuntimeError)
{
    const RaiseSite site{"LRootModuleEngine::Initialize", TestSource, 7};
    // Success is every code that is not negative, so 1 passes just as 0 does.
    EXPECT_NO_THROW(ThrowIfFailed(0, site));
    EXPECT_NO_THROW(ThrowIfFailed(1, site));
    // Without this flag the test would also pass if nothing were thrown, since both handlers would
    // be skipped.
    bool caughtAsException = false;
    try
    {
        try
        {
            ThrowIfFailed(VOSK_E_FAIL, site);
        }
        catch (const std::runtime_error&)
        {
            FAIL() << "a failed result is not a runtime error";
        }
    }
    catch (const std::exception& e)
    {
        caughtAsException = true;
        EXPECT_STREQ("Failed Result : VOSKRESULT = 80004005 : LRootModuleEngine::Initialize : "
                     "framework\\foundation\\Exception_test : Line 7",
                     e.what());
        // Catching by reference keeps the whole object, so the wrapper type can still be found
        // behind std::exception.
        EXPECT_NE(nullptr, dynamic_cast<const Exception<FailedResultException>*>(&e));
    }
    EXPECT_TRUE(caughtAsException);
}

TEST(Exception, ThrowIfNullNamesTheNullPointer)
{
    int value = 0;
    const RaiseSite site{"Vosk::LMainControl::Initialize", "UI\\Common\\MainControl", 39};
    EXPECT_NO_THROW(ThrowIfNull(&value, "x", site));
    try
    {
        // The detail is converted before the pointer is tested, as it is an argument of the call.
        ThrowIfNull(nullptr, DetailFromWide(L"LMainControl couldn't find viewDevice"), site);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ("Runtime Error : Null Pointer : LMainControl couldn't find viewDevice : "
                     "Vosk::LMainControl::Initialize : UI\\Common\\MainControl : Line 39",
                     e.what());
    }
}

TEST(Exception, TextSurvivesItsSourceAndCopies)
{
    // The source string ends when the lambda returns, so the text is right only if the exception
    // holds its own characters.
    auto make = []
    {
        std::string composed = "Logic Error : temporary";
        return Exception<std::logic_error>(composed);
    };
    const Exception<std::logic_error> original = make();
    const Exception<std::logic_error> copy(original);
    EXPECT_STREQ("Logic Error : temporary", copy.what());
    const ExceptionBase& base = copy;
    // Both sides are const char*, so this compares addresses: What() must hand out the very buffer
    // of what(), not an equal text.
    EXPECT_EQ(copy.what(), base.What());
}

TEST(Exception, WindowsTypeNames)
{
    EXPECT_EQ("class Vosk::LControl", WindowsTypeName(typeid(LControl)));
    EXPECT_EQ("class Vosk::LNamedHandler<class Vosk::LNamedItem>",
              WindowsTypeName(typeid(LNamedHandler<LNamedItem>)));
    // Nested templates close with "> >", with a space between the brackets, as the Windows form
    // has it.
    EXPECT_EQ("class Vosk::LNamedHandler<class Vosk::LNamedHandler<class Vosk::LNamedItem> >",
              WindowsTypeName(typeid(LNamedHandler<LNamedHandler<LNamedItem>>)));
    EXPECT_EQ("int", WindowsTypeName(typeid(int)));
    EXPECT_EQ("Vosk::LControl", QualifiedClassName(typeid(LControl)));
}

} // namespace
} // namespace Vosk
