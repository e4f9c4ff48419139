#pragma once

#include <string_view>
#include <utility>

// The regional channels of the sample listings and guides, under invented place names: the pinyin
// prefix their listing file names carry, which the display names drop (hunan澜川卫视.txt is shown
// as "澜川卫视"), and the Chinese name.
inline constexpr std::pair<std::u16string_view, std::u16string_view> kProvinceChannels[] = {
    {u"hunan", u"澜川卫视"},       {u"zhejiang", u"青岚卫视"},
    {u"jiangsu", u"云溪卫视"},     {u"dongfang", u"明湾卫视"},
    {u"guangdong", u"岭湾卫视"},   {u"sichuan", u"峦山卫视"},
    {u"shandong", u"槐原卫视"},    {u"tianjinweishi", u"桥港卫视"},
    {u"yunnan", u"彩岭卫视"},      {u"heilongjiang", u"白鹭湖卫视"},
    {u"anhui", u"松岗卫视"},       {u"henan", u"禾原卫视"},
    {u"hebei", u"柳塘卫视"},       {u"hubei", u"芦洲卫视"},
    {u"jiangxi", u"枫林卫视"},     {u"guangxi", u"星河卫视"},
    {u"guizhou", u"雾岚卫视"},     {u"liaoning", u"银湾卫视"},
    {u"jilin", u"雪原卫视"},       {u"chongqing", u"石渡卫视"},
    {u"gansu", u"沙岭卫视"},       {u"qinghai", u"碧湖卫视"},
    {u"ningxia", u"麦田卫视"},     {u"xinjiang", u"棉川卫视"},
    {u"xizang", u"雪峰卫视"},      {u"neimenggu", u"苍野原卫视"},
    {u"fujian", u"茶溪综合"},      {u"xiamen", u"潮屿卫视"},
    {u"shanxitai", u"杏川卫视"},   {u"shanxi", u"槿原卫视"},
    {u"hunan", u"澜川经视"},       {u"hunan", u"澜川都市"},
    {u"hunan", u"澜川娱乐"},       {u"zhejiang", u"青岚月湖都市"},
    {u"jiangsu", u"云溪城市"},     {u"jiangsu", u"云溪综艺"},
    {u"guangdong", u"岭湾珍珠"},   {u"guangdong", u"岭湾体育"},
    {u"sichuan", u"峦山文化旅游"}, {u"shandong", u"槐原金穗"},
    {u"henan", u"禾原都市"},       {u"hubei", u"芦洲经视"},
};
