#pragma once

#include <string_view>
#include <utility>

// The province channels of the sample listings and guides: the pinyin prefix their listing file
// names carry (hunan湖南卫视.txt is shown as "湖南卫视"), and the Chinese name.
inline constexpr std::pair<std::u16string_view, std::u16string_view> kProvinceChannels[] = {
    {u"hunan", u"湖南卫视"},       {u"zhejiang", u"浙江卫视"},
    {u"jiangsu", u"江苏卫视"},     {u"dongfang", u"东方卫视"},
    {u"guangdong", u"广东卫视"},   {u"sichuan", u"四川卫视"},
    {u"shandong", u"山东卫视"},    {u"tianjinweishi", u"天津卫视"},
    {u"yunnan", u"云南卫视"},      {u"heilongjiang", u"黑龙江卫视"},
    {u"anhui", u"安徽卫视"},       {u"henan", u"河南卫视"},
    {u"hebei", u"河北卫视"},       {u"hubei", u"湖北卫视"},
    {u"jiangxi", u"江西卫视"},     {u"guangxi", u"广西卫视"},
    {u"guizhou", u"贵州卫视"},     {u"liaoning", u"辽宁卫视"},
    {u"jilin", u"吉林卫视"},       {u"chongqing", u"重庆卫视"},
    {u"gansu", u"甘肃卫视"},       {u"qinghai", u"青海卫视"},
    {u"ningxia", u"宁夏卫视"},     {u"xinjiang", u"新疆卫视"},
    {u"xizang", u"西藏卫视"},      {u"neimenggu", u"内蒙古卫视"},
    {u"fujian", u"福建综合"},      {u"xiamen", u"厦门卫视"},
    {u"shanxitai", u"陕西卫视"},   {u"shanxi", u"山西卫视"},
    {u"hunan", u"湖南经视"},       {u"hunan", u"湖南都市"},
    {u"hunan", u"湖南娱乐"},       {u"zhejiang", u"浙江钱江都市"},
    {u"jiangsu", u"江苏城市"},     {u"jiangsu", u"江苏综艺"},
    {u"guangdong", u"广东珠江"},   {u"guangdong", u"广东体育"},
    {u"sichuan", u"四川文化旅游"}, {u"shandong", u"山东齐鲁"},
    {u"henan", u"河南都市"},       {u"hubei", u"湖北经视"},
};
