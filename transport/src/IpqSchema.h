// The IPQ schema provider "ipq_schema_2_6_0" (ipq_schema_api): schema
// number 11, version "2.6.0", every capability set.
#pragma once

#include <cstdint>

struct keloIpqSchemaCapabilities_t
{
    uint8_t tlvHandshake;
    uint8_t endpointMetrics;
    uint8_t messagePartitions;
    uint8_t metricsTlvs;
    uint8_t tlv15;
    uint8_t featureTlvs;
};

// The provider record; its first word answers the selector.
struct keloIpqSchemaApi_t
{
    uint32_t schemaNumber;
    const char* version;
    keloIpqSchemaCapabilities_t capabilities;
};

enum { KELO_IPQ_SCHEMA_NUMBER = 11 };

extern const keloIpqSchemaApi_t kelo_ipqSchema_2_6_0;

// Registers "ipq_schema_2_6_0".
int kelo_ipqSchemaProviderStart();
