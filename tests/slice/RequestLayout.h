#pragma once
// Table rows that call a generated proxy on a RequestRecorder and compare what
// went over the wire (operation name, mode, encoding, parameter bytes) with the
// layout the interface fixes.
#include "slice/RequestRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace QxSliceTest {

struct RequestLayout
{
    RequestLayout(std::string operation_, std::function<void()> call_, std::vector<Ice::Byte> params_,
                  Ice::OperationMode mode_ = Ice::Normal, std::vector<Ice::Byte> result_ = {})
        : operation(std::move(operation_)), call(std::move(call_)), params(std::move(params_)), mode(mode_),
          result(std::move(result_))
    {
    }

    std::string operation;
    std::function<void()> call;    // calls the proxy; the recorder answers with `result`
    std::vector<Ice::Byte> params; // the expected parameter bytes
    Ice::OperationMode mode;
    std::vector<Ice::Byte> result; // result bytes the recorder answers with
};

inline void expectRequestLayouts(const RequestRecorderPtr& recorder, const std::vector<RequestLayout>& rows)
{
    for (const RequestLayout& row : rows) {
        SCOPED_TRACE(row.operation);
        recorder->setResult(row.result);
        const std::size_t before = recorder->requests().size();
        ASSERT_NO_THROW(row.call());
        ASSERT_EQ(before + 1, recorder->requests().size());
        const RecordedRequest request = recorder->last();
        EXPECT_EQ(row.operation, request.operation);
        EXPECT_EQ(row.mode, request.mode);
        EXPECT_EQ(Ice::Encoding_1_0, request.encoding);
        EXPECT_EQ(row.params, request.params);
    }
    recorder->setResult({});
}

} // namespace QxSliceTest
