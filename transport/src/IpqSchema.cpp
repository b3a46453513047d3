/*
 * Holds one constant schema record and registers it by name, with no callback to run when it is
 * uninitialized.
 */
#include "IpqSchema.h"

#include "ApiRegistry.h"

const keloIpqSchemaApi_t kelo_ipqSchema_2_6_0 = {
    KELO_IPQ_SCHEMA_NUMBER,
    "2.6.0",
    {1, 1, 1, 1, 1, 1},
};

int kelo_ipqSchemaProviderStart()
{
    return registerApiProvider(KELO_API_IPQ_SCHEMA, "ipq_schema_2_6_0",
                               const_cast<keloIpqSchemaApi_t*>(&kelo_ipqSchema_2_6_0), nullptr);
}
